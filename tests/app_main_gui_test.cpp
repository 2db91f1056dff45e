// The start-up path in-process, with scripted dialogs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <atomic>

#include "app/app_main.hpp"
#include "core/config/config.hpp"
#include "platform/system_credential_store.hpp"
#include "support/secret_service_lock.hpp"
#include "support/temp_home.hpp"
#include "ui/dialogs.hpp"

using namespace kanvio;

namespace {

// One record per box, kept as UTF-8 std::string so that it compares directly with the Japanese
// literals and prints readably when a check fails.
struct Shown {
    std::string kind, title, text;
};

// Replaces the message boxes with calls that return at once. A real modal box would hold run_app
// until someone clicked it.
class ScriptedDialogs : public ui::Dialogs {
public:
    std::vector<Shown> shown;
    void info(QWidget*, const QString& t, const QString& x) override { shown.push_back({"info", t.toStdString(), x.toStdString()}); }
    void error(QWidget*, const QString& t, const QString& x) override { shown.push_back({"error", t.toStdString(), x.toStdString()}); }
    void warning(QWidget*, const QString& t, const QString& x) override { shown.push_back({"warning", t.toStdString(), x.toStdString()}); }
    // Questions are answered with no and the file dialog as cancelled. Neither is recorded, so a
    // check on the size of `shown` counts message boxes alone.
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return false; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

} // namespace

TEST(AppMain, ASecondInstanceSaysSoAndEndsWithZeroTouchingNothing) {
    test::TempHome home;
    // The test plays the first instance by holding the loopback port itself. Number and address
    // have to match what run_app tries to take, or the start would go through and enter its event
    // loop.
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

    // set_dialogs gets a plain pointer to this local. It is set back to null straight after
    // run_app and before the first ASSERT, since a failing ASSERT returns from the test and would
    // leave the pointer dangling.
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
    // The missing folder shows that the second start ended before it wrote any configuration.
    EXPECT_FALSE(std::filesystem::exists(home.config_dir()));
}

TEST(AppMain, AnUnreadableCredentialStoreWithWorkspacesNamesTheStoreAndChangesNothing) {
    test::TempHome home;
    // No session bus at all (and no display to start one): the Secret Service is unreachable.
    const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* old_display = std::getenv("DISPLAY");
    // Copies, because the text getenv points to may change or go away with the setenv and unsetenv
    // below. The raw pointers are used afterwards only to tell whether a variable was set at all.
    const std::string bus = old_bus ? old_bus : "", display = old_display ? old_display : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kanvio-test-bus", 1);
    ::unsetenv("DISPLAY");
    // The workspace has no apiKey, so its key can come from the credential store alone, which is
    // what this start cannot reach.
    const std::string file = R"({"workspaces": [{"space": "acme", "userId": 7}], "pollingInterval": 5})";
    test::write_file(home.config_dir() / "config.json", file);

    ScriptedDialogs d;
    ui::set_dialogs(&d);
    char arg0[] = "kanvio";
    char* argv[] = {arg0, nullptr};
    const int status = ui::run_app(1, argv, {});
    ui::set_dialogs(nullptr);
    if (old_bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    if (old_display) ::setenv("DISPLAY", display.c_str(), 1);

    EXPECT_NE(status, 0);
    ASSERT_EQ(d.shown.size(), 1u);
    EXPECT_EQ(d.shown[0].kind, "error");
    EXPECT_EQ(d.shown[0].title, "エラー");
    EXPECT_NE(d.shown[0].text.find("Secret Service"), std::string::npos) << d.shown[0].text;
    EXPECT_NE(d.shown[0].text.find("acme"), std::string::npos) << "the reason names the space: " << d.shown[0].text;
    EXPECT_EQ(d.shown[0].text.find("config.json"), std::string::npos) << "the file is not at fault";
    // Compared byte for byte: even a rewrite with the same meaning but other spacing would fail
    // here.
    EXPECT_EQ(test::read_file(home.config_dir() / "config.json"), file);
}

// At login the keyring is often still locked. The window comes first; the keyring is asked
// after it, on the pass's thread; the program goes on when the prompt is dismissed.
TEST(AppMain, ALockedKeyringAtStartIsAskedAfterTheWindowShowsAndEndsNothing) {
    if (std::getenv("KANVIO_HEADLESS_SESSION") == nullptr)
        GTEST_SKIP() << "needs the session of tests/run-headless (a Secret Service on a private bus)";
    {
        // run_app keeps the instance lock for the process's life: an earlier start in this
        // process (ctest runs each test in a process of its own) leaves none to take.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(19876);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Binding is enough to learn whether the port is free. The socket is closed again before
        // run_app, which needs the port for itself.
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (!free) GTEST_SKIP() << "the instance lock is taken; run this test in a process of its own";
    }
    test::TempHome home;
    // The order matters: the key is written while the collection is still open, and the lock comes
    // last. The config carries no key, so the start has to go to the locked store for it.
    set_credential_store(platform::make_system_credential_store());
    credential_store()->write("acme", "SENTINEL-KEY-acme");
    const std::string file = R"({"workspaces": [{"space": "acme", "userId": 7}], "pollingInterval": 5})";
    test::write_file(home.config_dir() / "config.json", file);
    ASSERT_TRUE(test::lock_default_collection());

    // Atomic because the prompt hook counts on the pass's thread and the window check writes on
    // the UI thread.
    std::atomic<int> prompts{0};
    std::atomic<bool> window_first{false};
    // The hook captures locals by reference, so it is replaced by an empty function after the run,
    // before those locals go away.
    platform::set_unlock_prompt([&](const std::string& space) {
        EXPECT_EQ(space, "acme");
        // Only the first prompt checks the window and ends the run. Later ones are dismissed at
        // once; queuing another blocking call while the event loop is ending could leave the
        // pass's thread waiting for good.
        if (++prompts > 1) return false;
        // On the UI thread: is the main window on screen already? Then end the run.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                // isVisible turns true with show() already; isExposed needs the window system to
                // have put the window on screen. windowHandle is null until the native window
                // exists, hence the check before it.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == "BacklogApp" && w->isVisible() && w->windowHandle() != nullptr &&
                        w->windowHandle()->isExposed())
                        window_first = true;
                // The delay keeps the event loop alive a little after the dismissal, so the
                // program has to go on with the refused prompt before it ends. The exit code 0
                // given here is the status checked below.
                QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(0); });
            },
            Qt::BlockingQueuedConnection);
        // Reached only when the lambda has finished on the UI thread, because the connection
        // blocks. Asking from the UI thread itself would therefore deadlock.
        return false; // dismissed
    });
    ScriptedDialogs d;
    ui::set_dialogs(&d);
    char arg0[] = "kanvio";
    char* argv[] = {arg0, nullptr};
    const int status = ui::run_app(1, argv, {});
    ui::set_dialogs(nullptr);
    platform::set_unlock_prompt({});

    EXPECT_EQ(status, 0);
    EXPECT_GE(prompts, 1);
    EXPECT_TRUE(window_first) << "the prompt came before the window showed";
    EXPECT_TRUE(d.shown.empty()) << "a locked keyring is no error: " << (d.shown.empty() ? "" : d.shown[0].text);
    // Listing needs only the names and works while the collection is locked. Reading the key back
    // waits for the unlock below and shows that the dismissed prompt cost nothing.
    EXPECT_EQ(credential_store()->list(), std::vector<std::string>{"acme"});
    ASSERT_TRUE(test::unlock_default_collection());
    EXPECT_EQ(credential_store()->read("acme"), "SENTINEL-KEY-acme");
    clear_api_keys();
}
