// The reset against the real Secret Service (gnome-keyring of the headless session), in a
// process of its own so that its exit status is the program's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "app/app_controller.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "platform/autostart.hpp"
#include "platform/system_credential_store.hpp"
#include "support/temp_home.hpp"
#include "ui/dialogs.hpp"
#include "ui/settings/settings_window.hpp"

using namespace kanvio;

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    std::array<char, 512> buf{};
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    while (std::fgets(buf.data(), buf.size(), p) != nullptr)
        out += buf.data();
    ::pclose(p);
    return out;
}

class YesToEverything : public ui::Dialogs {
public:
    int infos = 0, others = 0;
    void info(QWidget*, const QString&, const QString&) override { ++infos; }
    void error(QWidget*, const QString&, const QString&) override { ++others; }
    void warning(QWidget*, const QString&, const QString&) override { ++others; }
    bool ask_yes_no(QWidget*, const QString&, const QString&) override { return true; }
    QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

// Exit statuses of the child that say what went wrong before the reset.
constexpr int KEY_NOT_STORED = 10;
constexpr int NO_FOLDER = 11;
constexpr int WRONG_BOXES = 12;

// The program's life from the settings window on, as run_app runs it: the event loop's
// status is the exit status.
int program() {
    int argc = 1;
    char arg0[] = "kanvio";
    char* argv[] = {arg0, nullptr};
    QApplication app(argc, argv);
    set_credential_store(platform::make_system_credential_store());
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({Json{{"space", "acme"}, {"apiKey", "SENTINEL-RESET-KEY"}, {"userId", 1}}});
    save_config(c);
    db::init_db();
    platform::create_autostart_entry();
    if (run("secret-tool lookup application Kanvio space acme") != "SENTINEL-RESET-KEY")
        return KEY_NOT_STORED;
    if (!std::filesystem::exists(CONFIG_DIR() / "velmora.db")) return NO_FOLDER;

    YesToEverything boxes;
    ui::set_dialogs(&boxes);
    int status = 0;
    {
        ui::AppController controller(load_config());
        ui::SettingsWindow window(controller, nullptr);
        window.show();
        QTimer::singleShot(0, [&window] { window.findChild<QPushButton*>("reset_btn")->click(); });
        status = QApplication::exec();
        controller.shutdown();
    }
    ui::set_dialogs(nullptr);
    if (boxes.infos != 1 || boxes.others != 0) return WRONG_BOXES;
    return status;
}

} // namespace

TEST(ResetKeyring, YesLeavesNoFolderNoEntryNoKeyAndTheProgramExitsZero) {
    if (std::getenv("KANVIO_HEADLESS_SESSION") == nullptr)
        GTEST_SKIP() << "needs the session of tests/run-headless (a Secret Service on a private bus)";
    test::TempHome home; // HOME for the child too; its in-memory store is not used there
    ::unsetenv("XDG_CONFIG_HOME");
    const auto entry = home.path() / ".config" / "autostart" / "kanvio.desktop";

    // Forked before this process starts any thread.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(program());
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFEXITED(raw)) << "the program did not end by itself";
    EXPECT_EQ(WEXITSTATUS(raw), 0);

    EXPECT_FALSE(std::filesystem::exists(home.config_dir()));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(run("secret-tool search --all application Kanvio 2>&1"), "");
    set_credential_store(platform::make_system_credential_store());
    EXPECT_TRUE(credential_store()->list().empty());
}
