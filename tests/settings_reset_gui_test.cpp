// Reset and quit: the confirmation, every deletion tried and reported in order, and the end
// of the program, also with a poll pass under way.
#include <QTimer>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "platform/autostart.hpp"
#include "support/fake_service.hpp"
#include "support/settings_fixture.hpp"
#include "ui/settings/reset.hpp"

using namespace kanvio;
using namespace std::chrono_literals;

namespace {

// Compared with the whole text of the confirmation box, so the blank line between the two
// sentences counts as well.
const std::string QUESTION =
    "設定ファイル・データベース・スタートアップ登録をすべて削除してアプリを終了します。\n\nよろしいですか？";

// Every test starts with something in each place the reset has to empty: a configuration folder
// with a project in the database, an autostart entry and a workspace with an API key.
class ResetTest : public test::SettingsFixture {
protected:
    ResetTest() {
        Config c = DEFAULT_CONFIG();
        c["workspaces"] = Json::array({test::workspace(test::SPACE, test::API_KEY, 1, PRIMARY_DOMAIN)});
        // Polling starts paused, so a test that wants a live pass has to clear this in the saved
        // file before it calls reopen().
        c["isPollingPaused"] = true;
        save_config(c);
        Json p{{"projectKey", test::PROJECT_KEY},
               {"id", test::PROJECT_ID},
               {"name", "P"},
               {"space", test::SPACE},
               {"notifyTarget", "all"}};
        db::save_project(p);
        platform::create_autostart_entry("/usr/bin/true");
    }
    // The steps are set through a free function and not on the window, so a replacement would
    // outlive its test. An empty member stands for the system's own step, so an empty ResetSteps
    // undoes a replacement.
    ~ResetTest() override { ui::set_reset_steps({}); }

    // Presses the reset button inside the event loop; the loop's exit status, or -1 when
    // the loop was still running after `limit`.
    int press_reset(std::chrono::milliseconds limit = 20s) {
        int status = -1;
        bool returned = false;
        // The click is queued and not made here because QApplication::exit does nothing while no
        // event loop runs. Clicked before exec(), the reset would ask for an end that nobody
        // hears.
        QTimer::singleShot(0, [this] { find<QPushButton>("reset_btn")->click(); });
        QTimer::singleShot(limit, [&] {
            if (!returned) QApplication::exit(-1);
        });
        status = QApplication::exec();
        returned = true;
        return status;
    }

    // Looks at all three places. The cast lifts the const that this const method puts on home, so
    // that keys() can be called.
    bool nothing_left() const {
        return !std::filesystem::exists(home.config_dir()) && !platform::autostart_exists() &&
               const_cast<test::TempHome&>(home).keys().list().empty();
    }
};

} // namespace

TEST_F(ResetTest, AnsweringNoChangesNothing) {
    reopen();
    // Taken after reopen(), so whatever opening the window does to the file is not counted as a
    // change made by the reset.
    const std::string before = file_bytes();
    boxes.answer_yes = false;
    find<QPushButton>("reset_btn")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "question");
    EXPECT_EQ(boxes.shown[0].title, "設定リセット");
    EXPECT_EQ(boxes.shown[0].text, QUESTION);
    EXPECT_EQ(file_bytes(), before);
    EXPECT_TRUE(platform::autostart_exists());
    EXPECT_EQ(home.keys().read(test::SPACE), test::API_KEY);
    EXPECT_EQ(db::get_all_projects().size(), 1u);
    EXPECT_FALSE(controller->is_shut_down());
}

// Calls reset_everything directly, without a window or boxes. The system's steps are wrapped so
// that each notes its name before it can throw, which lets `tried` show that a failed step does
// not stop the later ones.
TEST_F(ResetTest, EveryStepIsTriedAndEachFailureIsALineInStepOrder) {
    struct Case {
        const char* name;
        bool entry_fails, keys_fail, folder_fails, folder_exists;
        std::vector<std::string> lines;
    };
    // Each failure in the program's own words; the folder by its place, to remove by hand.
    const std::string KEY_STORE_GONE = "APIキーの保存先を利用できませんでした";
    // In "no folder" the folder step is set to fail although there is no folder. If it were called
    // at all, the case would get a line it does not expect and an extra "folder" in `tried`.
    const Case cases[] = {
        {"all succeed", false, false, false, true, {}},
        {"no folder", false, false, true, false, {}},
        {"folder only", false, false, true, true, {"設定フォルダ削除: " + home.config_dir().string()}},
        {"entry and folder",
         true,
         false,
         true,
         true,
         {"スタートアップ削除: ファイルまたはフォルダを操作できませんでした",
          "設定フォルダ削除: " + home.config_dir().string()}},
        {"all three",
         true,
         true,
         true,
         true,
         {"スタートアップ削除: ファイルまたはフォルダを操作できませんでした",
          "APIキー削除: " + KEY_STORE_GONE, "設定フォルダ削除: " + home.config_dir().string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created first and then perhaps removed, so the state does not depend on the case before:
        // a successful case has deleted the folder, a failing one has left it.
        std::filesystem::create_directories(home.config_dir());
        if (!c.folder_exists) std::filesystem::remove_all(home.config_dir());
        // With no store set, the real clear_keys step fails by itself and needs no fake error.
        // Otherwise the pointer gets a deleter that does nothing, because `home` owns the store
        // and must stay the one to destroy it.
        set_credential_store(c.keys_fail ? nullptr
                                         : std::shared_ptr<CredentialStore>(&home.keys(), [](auto*) {}));
        // Written straight to home's store, which works also while the program has none, so that a
        // successful case has a key to clear.
        home.keys().write("x", "k");
        std::vector<std::string> tried;
        ui::ResetSteps steps = ui::system_reset_steps();
        steps.delete_autostart = [&] {
            tried.push_back("entry");
            // The text "entry busy" must not turn up in the result: the expected line carries the
            // program's wording for a System error instead.
            if (c.entry_fails) throw Error(ErrorCategory::System, "entry busy");
        };
        // The real step is copied before it is replaced. The lambda captures by reference, so
        // calling steps.clear_keys from inside it would call itself without end.
        const auto keys = steps.clear_keys;
        steps.clear_keys = [&] {
            tried.push_back("keys");
            keys();
        };
        steps.remove_folder = [&](const std::filesystem::path& dir) {
            tried.push_back("folder");
            if (c.folder_fails) throw Error(ErrorCategory::System, "folder busy");
            std::filesystem::remove_all(dir);
        };
        const QStringList lines = ui::reset_everything(steps);
        std::vector<std::string> got;
        for (const auto& l : lines)
            got.push_back(l.toStdString());
        EXPECT_EQ(got, c.lines);
        const std::vector<std::string> all{"entry", "keys", "folder"};
        const std::vector<std::string> without_folder{"entry", "keys"};
        EXPECT_EQ(tried, c.folder_exists ? all : without_folder);
        // When the store was unavailable, "x" is still in home's store, so there is nothing to
        // check.
        if (!c.keys_fail) {
            EXPECT_TRUE(home.keys().list().empty());
        }
    }
    // The last case leaves the program without a store; this puts home's back.
    set_credential_store(std::shared_ptr<CredentialStore>(&home.keys(), [](auto*) {}));
}

TEST_F(ResetTest, YesDeletesEverythingSaysSoAndEndsTheProgramWhileAPassIsUnderWay) {
    test::FakeService svc;
    Config c = load_config();
    c["isPollingPaused"] = false;
    save_config(c);
    // A pass whose issue list takes a second: without stopping the poller first, it would
    // file its updates while the user reads the box and so make the folder again.
    svc->set_fault("/api/v2/issues", {.delay_ms = 1000});
    reopen();
    controller->start_polling();
    // The pass's issue list, not the doorbell's first look at the space.
    ASSERT_TRUE(test::pump_until(
        [&] {
            for (const auto& r : svc->requests())
                if (r.path == "/api/v2/issues") return true;
            return false;
        },
        10s));

    boxes.answer_yes = true;
    // Longer than the 1000 ms the issue list takes, so the answer to a pass that was still running
    // would arrive while a box is up.
    boxes.dwell = 2500ms;
    EXPECT_EQ(press_reset(), 0);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].kind, "info");
    EXPECT_EQ(boxes.shown[1].title, "リセット完了");
    EXPECT_EQ(boxes.shown[1].text, "設定をすべて削除しました\nKanvio を削除すればアンインストール完了です");
    EXPECT_TRUE(controller->is_shut_down());
    EXPECT_FALSE(controller->poller().running());
    EXPECT_TRUE(nothing_left());
    // The window goes first because it works on the controller. The check is then repeated to
    // catch anything written while the two are destroyed.
    window.reset();
    controller.reset();
    EXPECT_TRUE(nothing_left()) << "nothing came back after the end";
}

TEST_F(ResetTest, AFolderThatCannotBeDeletedIsReportedAndTheProgramStillEnds) {
    // Only the folder step is replaced. The entry and the key must still go through the system's
    // own steps, which the last two checks confirm.
    ui::ResetSteps steps;
    steps.remove_folder = [](const std::filesystem::path& dir) {
        throw Error(ErrorCategory::System, "cannot delete " + dir.string() + ": Device or resource busy");
    };
    ui::set_reset_steps(steps);
    reopen();
    boxes.answer_yes = true;
    // A partial failure does not change the exit status: it is 0, as after a full reset.
    EXPECT_EQ(press_reset(), 0);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].kind, "warning");
    EXPECT_EQ(boxes.shown[1].title, "一部削除できませんでした");
    // The folder to remove by hand; the system's English reason stays in the log.
    EXPECT_EQ(boxes.shown[1].text,
              "設定フォルダ削除: " + home.config_dir().string() + "\n\n残りの項目は手動で削除してください");
    EXPECT_TRUE(controller->is_shut_down());
    EXPECT_FALSE(platform::autostart_exists()) << "the other steps ran";
    EXPECT_TRUE(home.keys().list().empty());
}
