// The start-up path in-process, with scripted dialogs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/config.hpp"
#include "support/temp_home.hpp"
#include "ui/app_main.hpp"
#include "ui/dialogs.hpp"

using namespace kanvio;

namespace {

struct Shown {
    std::string kind, title, text;
};

class ScriptedDialogs : public ui::Dialogs {
public:
    std::vector<Shown> shown;
    void info(QWidget*, const QString& t, const QString& x) override { shown.push_back({"info", t.toStdString(), x.toStdString()}); }
    void error(QWidget*, const QString& t, const QString& x) override { shown.push_back({"error", t.toStdString(), x.toStdString()}); }
    void warning(QWidget*, const QString& t, const QString& x) override { shown.push_back({"warning", t.toStdString(), x.toStdString()}); }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

} // namespace

TEST(AppMain, ASecondInstanceSaysSoAndEndsWithZeroTouchingNothing) {
    test::TempHome home;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(19876);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool held = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
    if (!held) {
        ::close(fd);
        GTEST_SKIP() << "port 19876 is in use by something else";
    }

    ScriptedDialogs d;
    ui::set_dialogs(&d);
    char arg0[] = "kanvio";
    char* argv[] = {arg0, nullptr};
    EXPECT_EQ(ui::run_app(1, argv, {}), 0);
    ui::set_dialogs(nullptr);
    ::close(fd);

    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].kind, "info");
    EXPECT_EQ(d.shown[0].title, "Kanvio");
    EXPECT_EQ(d.shown[0].text, "すでに起動しています。\nタスクトレイのアイコンから操作してください。");
    EXPECT_FALSE(std::filesystem::exists(home.config_dir()));
}

TEST(AppMain, AnUnreadableCredentialStoreWithWorkspacesNamesTheStoreAndChangesNothing) {
    test::TempHome home;
    // No session bus at all (and no display to start one): the Secret Service is unreachable.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kanvio-test-bus", 1);
    ::unsetenv("DISPLAY");
    const std::string file = R"({"workspaces": [{"space": "acme", "userId": 7}], "pollingInterval": 5})";
    test::write_file(home.config_dir() / "config.json", file);

    ScriptedDialogs d;
    ui::set_dialogs(&d);
    char arg0[] = "kanvio";
    char* argv[] = {arg0, nullptr};
    const int status = ui::run_app(1, argv, {});
    ui::set_dialogs(nullptr);

    EXPECT_NE(status, 0);
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].kind, "error");
    EXPECT_EQ(d.shown[0].title, "エラー");
    EXPECT_NE(d.shown[0].text.find("Secret Service"), std::string::npos) << d.shown[0].text;
    EXPECT_NE(d.shown[0].text.find("acme"), std::string::npos) << "the reason names the space: " << d.shown[0].text;
    EXPECT_EQ(d.shown[0].text.find("config.json"), std::string::npos) << "the file is not at fault";
    EXPECT_EQ(test::read_file(home.config_dir() / "config.json"), file);
    EXPECT_FALSE(std::filesystem::exists(home.config_dir() / "velmora.db"));
}
