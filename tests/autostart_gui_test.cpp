// The login entry: its file, what a session manager makes of it, and the window's switch.
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>

#include <QLabel>

#include "platform/autostart.hpp"
#include "platform/autostart_desktop_entry.hpp"
#include "support/process.hpp"
#include "support/settings_fixture.hpp"
#include "ui/widgets/toggle_switch.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// XDG_CONFIG_HOME for the life of the object.
class ConfigHome {
public:
    explicit ConfigHome(const std::string& value) { ::setenv("XDG_CONFIG_HOME", value.c_str(), 1); }
    ~ConfigHome() { ::unsetenv("XDG_CONFIG_HOME"); }
};

class AutostartTest : public test::SettingsFixture {
protected:
    std::filesystem::path entry() const { return home.path() / ".config" / "autostart" / "kanvio.desktop"; }
    ui::widgets::ToggleSwitch* startup() { return find<ui::widgets::ToggleSwitch>("startup_switch"); }
};

} // namespace

TEST_F(AutostartTest, TheEntryStartsAProgramWhosePathHasSpacesAndShellCharacters) {
    // A program that leaves a mark when it runs, in a folder whose name needs every escape.
    // ("%" is left out: the entry doubles it as the format says, but GIO checks that the
    // program exists before it expands "%%", and so refuses such an entry.)
    const auto dir = home.path() / "My Apps \"q\" $HOME `x` back\\slash";
    const auto program = dir / "kan vio";
    const auto mark = home.path() / "started";
    test::write_file(program, "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    ::chmod(program.c_str(), 0755);

    platform::create_autostart_entry(program);
    ASSERT_EQ(platform::autostart_entry_path(), entry());
    const std::string text = test::read_file(entry());
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\nName=Kanvio\nExec="), std::string::npos) << text;

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
    ASSERT_NE(info, nullptr) << "GIO refuses the entry:\n" << text;
    GError* error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << (error ? error->message : "");
    EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(mark); }, 10s)) << text;
}

TEST(AutostartEntry, TheExecArgumentIsQuotedAndEscaped) {
    EXPECT_EQ(platform::desktop_exec_argument("/opt/My Apps/kanvio"), "\"/opt/My Apps/kanvio\"");
    // Quoting escapes `$`, then the string escape doubles every backslash.
    EXPECT_EQ(platform::desktop_exec_argument("/a$b"), "\"/a\\\\$b\"");
    EXPECT_EQ(platform::desktop_exec_argument("/a\\b"), "\"/a\\\\\\\\b\"");
    EXPECT_EQ(platform::desktop_exec_argument("/50%"), "\"/50%%\"");
}

TEST_F(AutostartTest, TheEntryFollowsXdgConfigHomeWhenItIsAbsolute) {
    {
        ConfigHome xdg((home.path() / "xdg").string());
        EXPECT_EQ(platform::autostart_entry_path(), home.path() / "xdg" / "autostart" / "kanvio.desktop");
    }
    {
        ConfigHome relative("relative/dir");
        EXPECT_EQ(platform::autostart_entry_path(), entry());
    }
    EXPECT_EQ(platform::autostart_entry_path(), entry());
}

TEST_F(AutostartTest, TheSwitchWritesAndDeletesTheEntryForThisProgram) {
    open(DEFAULT_CONFIG());
    EXPECT_FALSE(startup()->isChecked());
    EXPECT_EQ(startup()->text(), "ログイン時に自動起動する");

    startup()->click();
    EXPECT_TRUE(startup()->isChecked());
    ASSERT_TRUE(std::filesystem::is_regular_file(entry()));
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    EXPECT_NE(test::read_file(entry()).find("Exec=" + platform::desktop_exec_argument(self) + "\n"),
              std::string::npos);

    // On again over an existing entry replaces it.
    test::write_file(entry(), "stale");
    startup()->setChecked(false);
    startup()->click();
    EXPECT_NE(test::read_file(entry()).find("Exec="), std::string::npos);

    startup()->click();
    EXPECT_FALSE(startup()->isChecked());
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(home.config_dir() / "startup")) << "nothing else written";
}

TEST_F(AutostartTest, TheSwitchShowsWhetherTheEntryExistsWhenTheWindowOpens) {
    platform::create_autostart_entry("/usr/bin/true");
    open(DEFAULT_CONFIG());
    EXPECT_TRUE(startup()->isChecked());

    std::filesystem::remove(entry()); // by hand, while the window is open
    reopen();
    EXPECT_FALSE(startup()->isChecked());

    // Off when the entry is already gone: no message.
    platform::create_autostart_entry("/usr/bin/true");
    reopen();
    std::filesystem::remove(entry());
    startup()->click();
    EXPECT_FALSE(startup()->isChecked());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AutostartTest, AFailedChangeSaysWhyAndTheSwitchShowsTheRealState) {
    // The autostart folder's place is taken by a file: no entry can be written there.
    test::write_file(home.path() / ".config" / "autostart", "not a folder");
    open(DEFAULT_CONFIG());
    startup()->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "error");
    EXPECT_EQ(boxes.shown[0].title, "エラー");
    const std::string prefix = "スタートアップの設定に失敗しました:\n";
    EXPECT_EQ(boxes.shown[0].text.rfind(prefix, 0), 0u) << boxes.shown[0].text;
    // Why, in the program's own words: the system's English stays in the log.
    EXPECT_EQ(boxes.shown[0].text, prefix + "ファイルまたはフォルダを操作できませんでした")
        << boxes.shown[0].text;
    EXPECT_FALSE(startup()->isChecked());
}
