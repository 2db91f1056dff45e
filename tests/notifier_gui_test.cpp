// The D-Bus notifier against a recording notification server on a private bus.
#include <gtest/gtest.h>

#include "platform/notifier.hpp"
#include "support/notification_server.hpp"
#include "support/private_bus.hpp"
#include "support/qt_app.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// Shows notifications through the system notifier and checks both directions of the D-Bus
// exchange: what the recording server receives, and which addresses come back through the callback
// when a popup is clicked. The server notes each call with the id it gave, and the tests send
// actions back under those ids. Both sides need the Qt event loop, so the checks pump it until the
// expected result is there. A server has to be registered before make() is called if popups are to
// be shown at all.
class Notifier : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }

    // The callback captures the fixture, so the notifier must not outlive it. Tests keep it in a
    // local variable, which goes before the fixture does.
    std::unique_ptr<platform::Notifier> make() {
        return platform::make_system_notifier(
            [this](const std::string& address) { opened.push_back(address); }, {bus.address()});
    }

    // GoogleTest builds a new fixture for every test, so no server name or popup id carries over
    // from one test to the next.
    test::PrivateBus bus;
    std::vector<std::string> opened;
};

// The body holds tags, an ampersand, quotes and non-ASCII text to exercise the escaping, and the
// address has a fragment that must survive until the click.
const platform::Notification TRICKY{"更新: PROJ", "PROJ-1: <b>壊れた</b> & \"直す\"",
                                    "https://acme.backlog.jp/view/PROJ-1#comment-7"};

} // namespace

TEST_F(Notifier, EveryPopupCarriesTheFixedItemsAndTheBodyIsEscapedOnlyForMarkupServers) {
    struct Case {
        QStringList capabilities;
        QString body;
    };
    // The two servers differ in body-markup alone. With it, <b> has to arrive as &lt;b&gt; and &
    // as &amp;, while the quotes stay as they are; without it the text must arrive unchanged, or
    // the user would read the entities.
    const Case cases[] = {
        {{"actions", "body", "body-markup"}, "PROJ-1: &lt;b&gt;壊れた&lt;/b&gt; &amp; \"直す\""},
        {{"actions", "body"}, "PROJ-1: <b>壊れた</b> & \"直す\""},
    };
    for (const Case& c : cases) {
        test::NotificationServer server(bus.address(), c.capabilities);
        ASSERT_TRUE(server.registered());
        auto notifier = make();
        // Asked for before the server answered GetCapabilities: they wait, in order.
        notifier->show(TRICKY);
        notifier->show({"更新: SUB", "SUB-1: 二件目", "https://acme.backlog.jp/view/SUB-1"});
        ASSERT_TRUE(test::pump_until([&] { return server.calls.size() == 2; }, 10s));
        EXPECT_TRUE(notifier->available());

        const test::NotifyCall& first = server.calls[0];
        EXPECT_EQ(first.app_name, "Kanvio");
        // Zero asks for a new popup, so the second notification does not overwrite the first.
        EXPECT_EQ(first.replaces_id, 0u);
        EXPECT_EQ(first.app_icon, "");
        EXPECT_EQ(first.summary, "更新: PROJ");
        EXPECT_EQ(first.body, c.body) << c.capabilities.join(",").toStdString();
        // The list alternates key and label: "default" is the click on the popup itself, "open" is
        // the button, and both carry the same label.
        EXPECT_EQ(first.actions, (QStringList{"default", "Backlogで開く", "open", "Backlogで開く"}));
        EXPECT_EQ(first.hints.value("desktop-entry").toString(), "kanvio");
        // The type is checked apart from the value, because toBool() would also convert a number
        // or a string to true.
        EXPECT_EQ(first.hints.value("suppress-sound").metaType(), QMetaType::fromType<bool>());
        EXPECT_TRUE(first.hints.value("suppress-sound").toBool());
        // Minus one leaves the time on screen to the server's own settings.
        EXPECT_EQ(first.expire_timeout, -1);
        EXPECT_EQ(server.calls[1].summary, "更新: SUB");
        EXPECT_EQ(server.calls[1].body, "SUB-1: 二件目");
    }
}

TEST_F(Notifier, AClickOrTheActionOpensTheIssueUntilTheServerClosesThePopup) {
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    auto notifier = make();
    notifier->show(TRICKY);
    notifier->show({"更新: SUB", "SUB-1: x", "https://acme.backlog.jp/view/SUB-1"});
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() == 2; }, 10s));
    const uint first = server.calls[0].id;
    const uint second = server.calls[1].id;
    // Let the notifier take in the two replies before anything is clicked.
    test::pump_for(200ms);

    server.invoke_action(first, "default");
    ASSERT_TRUE(test::pump_until([&] { return opened.size() == 1; }, 5s));
    EXPECT_EQ(opened[0], "https://acme.backlog.jp/view/PROJ-1#comment-7");
    server.invoke_action(second, "open");
    ASSERT_TRUE(test::pump_until([&] { return opened.size() == 2; }, 5s));
    EXPECT_EQ(opened[1], "https://acme.backlog.jp/view/SUB-1");

    // Another program's popup, an action we never offered, and a popup the server has
    // closed: none of them opens anything.
    server.invoke_action(second + 100, "default");
    server.invoke_action(first, "reply");
    server.close(first);
    server.invoke_action(first, "default");
    // A marker after them, so the three above have been handled once it arrives.
    server.invoke_action(second, "default");
    // Waiting for at least three, not exactly three, lets an unwanted opening end the wait too;
    // the comparison of the whole list then shows which address it was.
    ASSERT_TRUE(test::pump_until([&] { return opened.size() >= 3; }, 5s));
    test::pump_for(100ms);
    // The second popup's address appears twice: using its action does not end the link between id
    // and address, whereas closing the first popup did.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://acme.backlog.jp/view/PROJ-1#comment-7",
                                                "https://acme.backlog.jp/view/SUB-1",
                                                "https://acme.backlog.jp/view/SUB-1"}));
}

TEST_F(Notifier, AfterTheServerRestartsItsNewIdsOpenNothingOfOurs) {
    auto first = std::make_unique<test::NotificationServer>(bus.address());
    ASSERT_TRUE(first->registered());
    auto notifier = make();
    notifier->show(TRICKY);
    ASSERT_TRUE(test::pump_until([&] { return first->calls.size() == 1; }, 10s));
    const uint id = first->calls[0].id;
    // The reply that carries the id must reach the notifier before the server goes, otherwise
    // there would be no remembered id for the restart to make stale.
    test::pump_for(200ms);
    first.reset();
    test::NotificationServer second(bus.address());
    ASSERT_TRUE(second.registered());
    test::pump_for(200ms);
    // The new server's popup with the same id belongs to some other program.
    second.invoke_action(id, "default");
    notifier->show({"更新: SUB", "SUB-1: x", "https://acme.backlog.jp/view/SUB-1"});
    ASSERT_TRUE(test::pump_until([&] { return second.calls.size() == 1; }, 10s));
    test::pump_for(200ms);
    second.invoke_action(second.calls[0].id, "default");
    ASSERT_TRUE(test::pump_until([&] { return !opened.empty(); }, 5s));
    // Comparing the whole list also covers the stale click: had the old id been kept, PROJ-1's
    // address would come first. The click on the new popup proves that the notifier still works
    // with the new server.
    EXPECT_EQ(opened, std::vector<std::string>{"https://acme.backlog.jp/view/SUB-1"});
}

TEST_F(Notifier, AFailedPopupCostsThatPopupOnly) {
    test::NotificationServer server(bus.address());
    ASSERT_TRUE(server.registered());
    server.fail_next = 1;
    auto notifier = make();
    notifier->show(TRICKY);
    notifier->show({"更新: SUB", "SUB-1: x", "https://acme.backlog.jp/view/SUB-1"});
    ASSERT_TRUE(test::pump_until([&] { return server.calls.size() == 2; }, 10s));
    // The failed call is recorded with id 0, so both calls count towards the two awaited above
    // although just one popup exists.
    EXPECT_EQ(server.calls[0].id, 0u);
    EXPECT_NE(server.calls[1].id, 0u);
    test::pump_for(200ms);
    server.invoke_action(server.calls[1].id, "default");
    ASSERT_TRUE(test::pump_until([&] { return opened.size() == 1; }, 5s));
    EXPECT_EQ(opened[0], "https://acme.backlog.jp/view/SUB-1");
    EXPECT_TRUE(notifier->available());
}

TEST_F(Notifier, WithoutAServerAtStartNoPopupIsShownForTheWholeRun) {
    auto notifier = make();
    notifier->show(TRICKY);
    // The answer about the server comes over the bus, so available() has to be pumped for and not
    // read straight after make().
    ASSERT_TRUE(test::pump_until([&] { return !notifier->available(); }, 10s));
    // A server that appears later is not asked: the answer at start holds for the run.
    test::NotificationServer late(bus.address());
    ASSERT_TRUE(late.registered());
    notifier->show(TRICKY);
    // Nothing can be awaited when no call is expected, so a fixed pause gives a wrong one time to
    // arrive.
    test::pump_for(300ms);
    EXPECT_TRUE(late.calls.empty());
    EXPECT_FALSE(notifier->available());
}

TEST_F(Notifier, WithoutAnyBusNothingBreaks) {
    auto notifier =
        platform::make_system_notifier([](const std::string&) {}, {"unix:path=/nonexistent/kanvio-test-bus"});
    // No pumping here: without a connection the notifier has to be unavailable at once, and show()
    // must simply return.
    EXPECT_FALSE(notifier->available());
    notifier->show(TRICKY);
}
