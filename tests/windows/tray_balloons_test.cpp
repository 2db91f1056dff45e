// Popups on Windows are balloons of the one tray icon: the notifier hands each to the tray
// and opens the address of the balloon on screen when the tray reports a click on it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/notifier.hpp"

using kanvio::platform::make_system_notifier;
using kanvio::platform::Notification;
using kanvio::platform::NotifierOptions;

namespace {

struct Recorder {
    std::vector<std::string> balloons; // "title|text"
    std::vector<std::string> opened;
    bool has_icon = true;

    NotifierOptions options() {
        NotifierOptions o;
        o.show_balloon = [this](const std::string& title, const std::string& text) {
            if (!has_icon) return false;
            balloons.push_back(title + "|" + text);
            return true;
        };
        return o;
    }
    kanvio::platform::OpenAddress opener() {
        return [this](const std::string& address) { opened.push_back(address); };
    }
};

const Notification FIRST{"更新: WEB", "WEB-1: ログイン画面", "https://demo.backlog.jp/view/WEB-1"};
const Notification SECOND{"更新: APP", "APP-7: 通知", "https://demo.backlog.jp/view/APP-7#comment-12"};

} // namespace

TEST(TrayBalloons, EachPopupIsABalloonOfTheTrayAndAClickOpensTheOneOnScreen) {
    Recorder r;
    auto n = make_system_notifier(r.opener(), r.options());
    ASSERT_TRUE(n->available());
    n->show(FIRST);
    n->show(SECOND);
    EXPECT_EQ(r.balloons, (std::vector<std::string>{"更新: WEB|WEB-1: ログイン画面", "更新: APP|APP-7: 通知"}));
    EXPECT_TRUE(r.opened.empty());
    n->balloon_clicked();
    EXPECT_EQ(r.opened, (std::vector<std::string>{SECOND.address}));
    n->balloon_clicked(); // the balloon is gone after its click
    EXPECT_EQ(r.opened.size(), 1u);
}

TEST(TrayBalloons, WithoutATrayIconNothingIsShownOrOpened) {
    Recorder r;
    r.has_icon = false;
    auto n = make_system_notifier(r.opener(), r.options());
    n->show(FIRST);
    n->balloon_clicked();
    EXPECT_TRUE(r.balloons.empty());
    EXPECT_TRUE(r.opened.empty());

    auto none = make_system_notifier(r.opener(), NotifierOptions{});
    EXPECT_FALSE(none->available());
    none->show(FIRST); // no host at all: silently nothing
    none->balloon_clicked();
    EXPECT_TRUE(r.opened.empty());
}

TEST(TrayBalloons, AFailingTrayCostsOnlyThatPopup) {
    Recorder r;
    NotifierOptions o;
    int calls = 0;
    o.show_balloon = [&calls](const std::string&, const std::string&) -> bool {
        if (++calls == 1) throw std::runtime_error("the shell refused");
        return true;
    };
    auto n = make_system_notifier(r.opener(), o);
    EXPECT_NO_THROW(n->show(FIRST));
    n->balloon_clicked();
    EXPECT_TRUE(r.opened.empty());
    n->show(SECOND);
    n->balloon_clicked();
    EXPECT_EQ(r.opened, (std::vector<std::string>{SECOND.address}));
}
