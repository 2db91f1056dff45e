// The settings window's layout, its instant save and its workspace rows, offscreen.
#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "core/base/build_settings.hpp"
#include "core/config/settings.hpp"
#include "support/settings_fixture.hpp"
#include "ui/widgets/toggle_switch.hpp"

using namespace kanvio;
using test::workspace;

namespace {

// Each test opens the window on a configuration, works its controls by object name and then
// compares the file, the key store and `changed`, the configurations handed to on_config_change.
// The row lists are looked up again on every call, so an index fits the rows as they are now,
// while a pointer kept across an added or removed row might not.
class SettingsWindowTest : public test::SettingsFixture {
protected:
    QList<QLineEdit*> spaces() { return find_all<QLineEdit>("workspace_space"); }
    QList<QLineEdit*> keys() { return find_all<QLineEdit>("workspace_api_key"); }
    QList<QPushButton*> removers() { return find_all<QPushButton>("workspace_remove"); }
};

// Keeps the order of the list, which the tests read as the order of the rows on screen.
std::vector<std::string> texts_of(const QList<QLineEdit*>& edits) {
    std::vector<std::string> out;
    for (auto* e : edits)
        out.push_back(e->text().toStdString());
    return out;
}

} // namespace

TEST_F(SettingsWindowTest, TheWindowIsTheModalSettingsWindowWithItsVersionLineAndHosts) {
    auto& w = open(DEFAULT_CONFIG());
    EXPECT_EQ(w.windowTitle(), "設定");
    EXPECT_TRUE(w.isModal());
    EXPECT_EQ(w.width(), 500);
    EXPECT_EQ(w.height(), 800);
    // Equal minimum and maximum fix the width at 500, while 800 is only the height at opening.
    EXPECT_EQ(w.minimumWidth(), 500);
    EXPECT_EQ(w.maximumWidth(), 500);
    EXPECT_GT(w.maximumHeight(), 800) << "the height stays resizable";

    EXPECT_EQ(find<QLabel>("version_line")->text().toStdString(), std::string("Kanvio  v") + APP_VERSION);
    const std::string hosts = find<QLabel>("endpoints")->text().toStdString();
    // Compared as a whole, so a host added to or dropped from the label fails here until the
    // expected text is changed too.
    EXPECT_EQ(hosts,
              std::string("このアプリは以下のサーバーとのみ通信します。それ以外への通信は行いません。\n") +
                  "  • *." + PRIMARY_DOMAIN + "  /  *." + SECONDARY_DOMAIN + "  — Backlog API\n" + "  • " +
                  VERSION_HOST + "  — バージョン確認");

    find<QPushButton>("tip_btn")->click();
    EXPECT_EQ(opened, std::vector<std::string>{std::string("https://") + VERSION_HOST + "/app/kanvio/tip/"});
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SettingsWindowTest, RowsAtOpeningFollowTheConfiguredWorkspaces) {
    open(DEFAULT_CONFIG());
    EXPECT_EQ(texts_of(spaces()), std::vector<std::string>{""}) << "no workspaces: one empty row";
    EXPECT_EQ(texts_of(keys()), std::vector<std::string>{""});
    EXPECT_EQ(spaces()[0]->placeholderText(), "例: myorg");
    EXPECT_EQ(keys()[0]->placeholderText(), "xxxxxxxxxxxxxxxx");

    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array(
        {workspace("alpha", "KEY-A", 1), workspace("beta", "KEY-B", 2), workspace("gamma", "KEY-C", 3)});
    open(c);
    EXPECT_EQ(texts_of(spaces()), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(texts_of(keys()), (std::vector<std::string>{"KEY-A", "KEY-B", "KEY-C"}));
    // The key is masked with bullets.
    EXPECT_EQ(keys()[0]->echoMode(), QLineEdit::Password);
    // "KEY-A" has five characters, hence five bullets. displayText() is what the user sees, while
    // text(), used above, still returns the key itself.
    EXPECT_EQ(keys()[0]->displayText(), QString(5, QChar(0x2022)));
    for (auto* k : keys())
        EXPECT_FALSE(k->accessibleName().isEmpty());
}

// Six controls, one case each. Whichever is used, the file must afterwards hold the values of all
// six keys as the controls show them, not just the key of the control that moved.
TEST_F(SettingsWindowTest, AnyOneOfTheFiveControlsWritesAllFiveKeysFromTheControls) {
    struct Case {
        const char* control;
        std::function<void()> use;
        Json expected; // the five keys after the use
    };
    // The window opens on these values; the file is then changed behind its back, so a key
    // the save did not write would show the file's value.
    const Json shown{{"notifyTarget", "notified"},        {"pollingInterval", 10},
                     {"enableDesktopNotification", true}, {"unreadMemoMode", false},
                     {"issueSortOrder", "updated_desc"},  {"enableQuickNotification", true}};
    // Copies `shown` and replaces one value: with("pollingInterval", 20) gives 20 in place of 10
    // and leaves the other five as they were.
    auto with = [&](const char* key, Json value) {
        Json j = shown;
        j[key] = std::move(value);
        return j;
    };
    const Case cases[] = {
        {"radio", [this] { find<QRadioButton>("notify_assigned")->click(); },
         with("notifyTarget", "assigned")},
        {"desktop switch", [this] { find<ui::widgets::ToggleSwitch>("desktop_notif_switch")->click(); },
         with("enableDesktopNotification", false)},
        {"sort", [this] { choose(find<QComboBox>("sort_order"), "更新日（古い順）"); },
         with("issueSortOrder", "updated_asc")},
        {"memo switch", [this] { find<ui::widgets::ToggleSwitch>("unread_memo_switch")->click(); },
         with("unreadMemoMode", true)},
        {"interval", [this] { choose(find<QComboBox>("interval"), "20"); }, with("pollingInterval", 20)},
        {"quick switch", [this] { find<ui::widgets::ToggleSwitch>("quick_notif_switch")->click(); },
         with("enableQuickNotification", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        Config config = DEFAULT_CONFIG();
        for (const auto& [k, v] : shown.items())
            config[k] = v;
        // A key the window knows nothing about, which must survive the save.
        config["unknownKey"] = "kept";
        open(config);
        // Every one of the six values differs from `shown`. In the interval case, for example, the
        // file says "all" and the controls say "notified"; finding "all" afterwards would mean
        // that notifyTarget was not written.
        Config behind = config;
        behind["notifyTarget"] = "all";
        behind["pollingInterval"] = 30;
        behind["enableDesktopNotification"] = false;
        behind["unreadMemoMode"] = true;
        behind["issueSortOrder"] = "updated_asc";
        behind["enableQuickNotification"] = false;
        save_config(behind);
        // Emptied after the preparation, so that only the use of the control is counted below.
        changed.clear();

        c.use();
        const Json f = file();
        for (const auto& [k, v] : c.expected.items())
            EXPECT_EQ(f[k], v) << k;
        EXPECT_EQ(f["unknownKey"], "kept");
        ASSERT_EQ(changed.size(), 1u) << "on_config_change once";
        EXPECT_EQ(changed[0]["pollingInterval"], c.expected["pollingInterval"]);
    }
}

TEST_F(SettingsWindowTest, AHandEditedIntervalIsShownAsItIsAndWrittenBackAsThatNumber) {
    Config c = DEFAULT_CONFIG();
    c["pollingInterval"] = 7;
    open(c);
    auto* interval = find<QComboBox>("interval");
    // 7 is not among the choices, so nothing is selected and the number appears as placeholder
    // text instead.
    EXPECT_EQ(interval->currentIndex(), -1);
    EXPECT_EQ(interval->placeholderText(), "7");
    EXPECT_EQ(interval->count(), 6) << "the six choices stay as they are";

    // Another control triggers the save, so the interval has to be written from a drop-down
    // without a selection. It must come out as 7, not as a default or the first choice.
    find<ui::widgets::ToggleSwitch>("unread_memo_switch")->click();
    EXPECT_EQ(file()["pollingInterval"], 7);
    // Checked separately because the comparison above would accept 7.0 as well.
    EXPECT_TRUE(file()["pollingInterval"].is_number_integer());
    EXPECT_EQ(file()["unreadMemoMode"], true);
}

// Two unknown values, treated differently: the sort order is replaced at the next save by the one
// the drop-down shows, while the target has no radio to show it and keeps its text.
TEST_F(SettingsWindowTest, AnUnknownSortOrderOpensAsOldestFirstAndIsSavedAsUpdatedAsc) {
    Config c = DEFAULT_CONFIG();
    c["issueSortOrder"] = "priority";
    c["notifyTarget"] = "somebody";
    open(c);
    EXPECT_EQ(find<QComboBox>("sort_order")->currentText(), "更新日（古い順）");
    // No object name is given, so this covers every radio button in the window.
    for (auto* r : find_all<QRadioButton>(nullptr))
        EXPECT_FALSE(r->isChecked()) << "no radio for an unknown target";

    find<ui::widgets::ToggleSwitch>("desktop_notif_switch")->click();
    EXPECT_EQ(file()["issueSortOrder"], "updated_asc");
    EXPECT_EQ(file()["notifyTarget"], "somebody") << "an unknown target is written back unchanged";
}

TEST_F(SettingsWindowTest, TextTypedIntoTheRowsIsNotWrittenByTheInstantSave) {
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({workspace("alpha", "KEY-A", 1, PRIMARY_DOMAIN)});
    open(c);
    // Read back from the file after opening, because records are not stored there in the form in
    // which `c` holds them.
    const Json before = file()["workspaces"];
    type_into(spaces()[0], "changed");
    type_into(keys()[0], "NEW-KEY");
    find<QPushButton>("add_workspace")->click();
    type_into(spaces()[1], "typed");
    type_into(keys()[1], "TYPED-KEY");

    find<QRadioButton>("notify_notified")->click();
    EXPECT_EQ(file()["notifyTarget"], "notified");
    EXPECT_EQ(file()["workspaces"], before);
    // Keys are kept in the store and not in the file, so the file check alone would miss a typed
    // key that had been saved.
    EXPECT_EQ(home.keys().read("alpha"), "KEY-A");
    EXPECT_FALSE(home.keys().read("typed").has_value());
}

TEST_F(SettingsWindowTest, AddingARowKeepsTheTypedTextAndSavesNothing) {
    open(DEFAULT_CONFIG());
    const std::string before = file_bytes();
    type_into(spaces()[0], "acme");
    type_into(keys()[0], "KEY");
    find<QPushButton>("add_workspace")->click();
    EXPECT_EQ(texts_of(spaces()), (std::vector<std::string>{"acme", ""}));
    EXPECT_EQ(texts_of(keys()), (std::vector<std::string>{"KEY", ""}));
    // Compares bytes and not parsed values, so even a rewrite with the same settings but another
    // layout would fail.
    EXPECT_EQ(file_bytes(), before);
    EXPECT_TRUE(changed.empty());
}

TEST_F(SettingsWindowTest, RemovingARowSavesTheCompleteRecordsTrimmedAndWithoutDomain) {
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({workspace("alpha", "KEY-A", 1, PRIMARY_DOMAIN),
                                   workspace("beta", "KEY-B", 2, SECONDARY_DOMAIN),
                                   workspace("gamma", "KEY-C", 3, PRIMARY_DOMAIN)});
    // A project of the space that is about to be removed, to see whether removing the workspace
    // touches this list.
    c["all_projects"] = Json::array({Json{{"id", 5}, {"name", "P"}, {"projectKey", "P"}, {"space", "beta"}}});
    open(c);
    // Surrounding blanks (ideographic space too) go; an incomplete row stays on screen only.
    type_into(spaces()[2], QString::fromUtf8("  gamma\u3000"));
    type_into(keys()[2], "\tKEY-C2 ");
    find<QPushButton>("add_workspace")->click();
    // This row has a space but no key, which makes it incomplete: it stays visible after the
    // removal but must not reach the file.
    type_into(spaces()[3], "half");

    // Index 1 is "beta". Events are processed before the rows are looked up again, so that work
    // queued by the click is done.
    removers()[1]->click();
    QApplication::processEvents();
    EXPECT_EQ(texts_of(spaces()), (std::vector<std::string>{"alpha", "gamma", "half"}))
        << "rows show the collected records";
    // The records hold neither the domain nor the key, although the configuration passed in had
    // both. "gamma" keeps userId 3 even though its texts were edited, because the trimmed space is
    // the same as before.
    const Json expected =
        Json::array({Json{{"space", "alpha"}, {"userId", 1}}, Json{{"space", "gamma"}, {"userId", 3}}});
    EXPECT_EQ(file()["workspaces"], expected);
    EXPECT_EQ(file()["all_projects"], c["all_projects"]) << "the removed space's projects stay offered";
    EXPECT_EQ(home.keys().read("gamma"), "KEY-C2");
    EXPECT_FALSE(home.keys().read("beta").has_value()) << "the removed space's key leaves the store";
    ASSERT_EQ(changed.size(), 1u);
    // Two and not three: the listeners get the complete records only, without "half".
    EXPECT_EQ(changed[0]["workspaces"].size(), 2u);
    EXPECT_TRUE(boxes.shown.empty());

    // Removing the last rows leaves none; adding brings one empty row.
    while (!removers().isEmpty()) {
        // Always the first button, since the remaining rows move up. Without processing events the
        // list might not shrink between two rounds.
        removers()[0]->click();
        QApplication::processEvents();
    }
    EXPECT_TRUE(spaces().isEmpty());
    // An empty array is written, not a null. The window also stays without rows here, unlike at
    // opening, where no workspaces means one empty row.
    EXPECT_EQ(file()["workspaces"], Json::array());
    find<QPushButton>("add_workspace")->click();
    EXPECT_EQ(texts_of(spaces()), std::vector<std::string>{""});
}

// A user id belongs to a space, so it follows the space's name and not the row. "alpha" renamed to
// "zeta" matches no earlier record and gets null; renamed to "gamma" it takes 3 from that record,
// not the 1 it had.
TEST_F(SettingsWindowTest, ARowWhoseSpaceChangedLosesItsUserIdUnlessAnotherRecordHadThatSpace) {
    struct Case {
        const char* new_space;
        Json user_id;
    };
    const Case cases[] = {{"zeta", nullptr}, {"gamma", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.new_space);
        Config config = DEFAULT_CONFIG();
        config["workspaces"] = Json::array(
            {workspace("alpha", "KEY-A", 1), workspace("beta", "KEY-B", 2), workspace("gamma", "KEY-C", 3)});
        open(config);
        type_into(spaces()[0], c.new_space);
        // Typing alone saves nothing, so "beta" is removed just to trigger the save. What remains
        // is the renamed row at 0 and "gamma" at 1.
        removers()[1]->click();
        QApplication::processEvents();
        const Json ws = file()["workspaces"];
        // Also holds when both rows now say "gamma": equal spaces are not merged by this save.
        ASSERT_EQ(ws.size(), 2u);
        EXPECT_EQ(ws[0]["space"], c.new_space);
        EXPECT_EQ(ws[0]["userId"], c.user_id);
        EXPECT_EQ(ws[1]["userId"], 3);
    }
}

TEST_F(SettingsWindowTest, AFailedInstantSaveSaysSoAndTheControlReturnsToTheSavedValue) {
    open(DEFAULT_CONFIG());
    const std::string before = file_bytes();
    // The save writes a temporary file beside config.json first: a folder in its place fails it.
    std::filesystem::create_directory(home.config_dir() / "config.json.tmp");
    auto* interval = find<QComboBox>("interval");
    // Read from the controls before they are touched, so the test does not depend on what the
    // defaults are.
    const QString saved_interval = interval->currentText();
    choose(interval, "25");
    auto* memo = find<ui::widgets::ToggleSwitch>("unread_memo_switch");
    const bool saved_memo = memo->isChecked();
    memo->click();
    EXPECT_EQ(file_bytes(), before);
    EXPECT_TRUE(changed.empty());
    // Each change that was not saved says so, and its control shows the saved value again.
    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const auto& box : boxes.shown) {
        EXPECT_EQ(box.kind, "error");
        EXPECT_EQ(box.title, "エラー");
        // rfind with position 0 can match only at the very start, so this is a prefix check. The
        // rest of the text is left open.
        EXPECT_EQ(box.text.rfind("設定を保存できませんでした。", 0), 0u) << box.text;
    }
    EXPECT_EQ(interval->currentText(), saved_interval);
    EXPECT_EQ(memo->isChecked(), saved_memo);

    // Once the file can be written, a change saves only what the controls show.
    std::filesystem::remove(home.config_dir() / "config.json.tmp");
    // A third control is used on purpose. Its save writes the others too, so a refused 25 or memo
    // setting that lingered anywhere would now slip into the file.
    find<ui::widgets::ToggleSwitch>("desktop_notif_switch")->click();
    EXPECT_EQ(file()["pollingInterval"], saved_interval.toInt());
    EXPECT_EQ(file()["unreadMemoMode"], saved_memo);
    EXPECT_EQ(changed.size(), 1u);
}

TEST_F(SettingsWindowTest, TheMinutesSwitchIsOnForAnOldFileAndTurnsOffFromTheKeyboard) {
    Config c = DEFAULT_CONFIG();
    c.erase("enableQuickNotification"); // a file from before the switch
    open(c);
    auto* quick = find<ui::widgets::ToggleSwitch>("quick_notif_switch");
    // A missing key counts as on, so users with an older file get the quick check without a change
    // of their own.
    EXPECT_TRUE(quick->isChecked());
    EXPECT_EQ(quick->accessibleName(), QString::fromUtf8("すぐに通知（1分ごとに新着を確認）"));
    quick->setFocus();
    QTest::keyClick(quick, Qt::Key_Space);
    EXPECT_FALSE(quick->isChecked());
    EXPECT_EQ(file()["enableQuickNotification"], false);
    // The running controller must see the new value at once; a correct file alone would not be
    // enough.
    EXPECT_FALSE(controller->settings().quick_notification()) << "the poller reads it from here";
}

// Walks all widgets rather than a list of names, so a control added later is covered without a
// change here.
TEST_F(SettingsWindowTest, EveryControlHasAnAccessibleNameAndTakesFocus) {
    open(DEFAULT_CONFIG());
    int controls = 0;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // qobject_cast gives null for a widget of another type. Switches, radios and push buttons
        // all pass as QAbstractButton.
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w);
        // Hidden widgets are skipped because the keyboard cannot reach them.
        if (!control || !w->isVisible()) continue;
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_FALSE(w->accessibleName().isEmpty());
        // Tests the Tab bit alone: StrongFocus contains it and passes, ClickFocus and NoFocus do
        // not.
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus);
        ++controls;
    }
    // Without a lower bound the test would also pass if the loop found no control at all. It is
    // not an exact count, so adding a control does not break it.
    EXPECT_GE(controls, 14) << "rows, buttons, radios, switches and drop-downs";
}
