// The monitored projects card: the selector, adding with the global target, the list with
// its per-project target and removal, and the name's scroll bar.
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include "core/base/build_settings.hpp"
#include "core/store/sqlite.hpp"
#include "support/settings_fixture.hpp"

using namespace kanvio;

namespace {

// Checks the monitored projects card by working its widgets and comparing them with two separate
// places: the config file, whose all_projects list feeds the selector, and the store, which holds
// the projects being monitored. Adding, removing or retargeting a project changes the store only,
// and the selector offers what the file lists and the store lacks. The tests prepare either side,
// open the window, act through the helpers and read the labels back. The last test locks the store
// from a second connection to see that a refused write leaves the card as it was.
Json project(std::int64_t id, const std::string& key, const std::string& name, const std::string& space,
             const std::string& domain = PRIMARY_DOMAIN) {
    Json p{{"id", id}, {"projectKey", key}, {"name", name}, {"space", space}};
    // An empty domain leaves the field out altogether, which stands for a project fetched without
    // one.
    if (!domain.empty()) p["domain"] = domain;
    return p;
}

Config with_projects(Json all) {
    Config c = DEFAULT_CONFIG();
    c["all_projects"] = std::move(all);
    return c;
}

// The helpers find widgets by object name at each call and keep no pointers, since the card's rows
// and selector change after an action.
class ProjectsTest : public test::SettingsFixture {
protected:
    QString note() {
        auto* l = find<QLabel>("project_selector_note");
        return l ? l->text() : QString();
    }
    QStringList offered() {
        QStringList out;
        // The selector may be absent when there is nothing to offer; the result is then an empty
        // list and not a failure.
        if (auto* box = window->findChild<QComboBox*>("project_select"))
            for (int i = 0; i < box->count(); ++i)
                out << box->itemText(i);
        return out;
    }
    void add(const QString& label) {
        auto* box = find<QComboBox>("project_select");
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(box->findText(label));
        // findText gives -1 for an unknown label, and the check stops the helper before the button
        // is pressed with nothing selected. The ASSERT ends only this helper, not the calling
        // test.
        ASSERT_GE(box->currentIndex(), 0) << label.toStdString();
        find<QPushButton>("add_project")->click();
        // Lets the card finish updating before the caller reads its rows.
        QApplication::processEvents();
    }
    QStringList rows() {
        QStringList out;
        for (auto* l : find_all<QLabel>("project_name_text"))
            out << l->text();
        return out;
    }
    QStringList targets() {
        QStringList out;
        for (auto* c : find_all<QComboBox>("project_target"))
            out << c->currentText();
        return out;
    }
};

} // namespace

TEST_F(ProjectsTest, TheSelectorSaysWhyItOffersNothing) {
    open(DEFAULT_CONFIG());
    EXPECT_EQ(note(), "↑先にAPI認証を完了してください");
    EXPECT_EQ(find<QLabel>("projects_empty")->text(), "設定されていません");

    open(with_projects(Json::array({project(10, "PROJ", "P", "acme")})));
    EXPECT_EQ(offered(), QStringList{"[acme] P (PROJ)"});
    // Adding the only project empties the selector, so the note changes from asking for
    // authentication to saying that everything is registered.
    add("[acme] P (PROJ)");
    EXPECT_EQ(note(), "全プロジェクト登録済み");
    EXPECT_EQ(rows(), QStringList{"[acme]  P  (PROJ)"});
    // Searches for the widget itself, so a placeholder that was merely hidden would fail as well.
    EXPECT_TRUE(window->findChildren<QLabel*>("projects_empty").isEmpty());
}

TEST_F(ProjectsTest, AnAddedProjectTakesTheGlobalTargetChosenLastAndKeepsItsOwn) {
    open(with_projects(Json::array({project(10, "PROJ", "P", "acme"), project(11, "SUB", "S", "acme", "")})));
    const std::string before = file_bytes();
    // The radio sets the target for projects added from now on. P is added under "assigned" and S
    // under "notified", and P must not follow the second choice.
    find<QRadioButton>("notify_assigned")->click();
    add("[acme] P (PROJ)");
    EXPECT_EQ(offered(), QStringList{"[acme] S (SUB)"}) << "the added project leaves the selector";
    find<QRadioButton>("notify_notified")->click();
    add("[acme] S (SUB)");

    const auto stored = db::get_all_projects();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], (db::ProjectRecord{"PROJ", 10, "P", "acme", PRIMARY_DOMAIN, "assigned"}));
    // A project fetched without a domain is stored with the primary one.
    EXPECT_EQ(stored[1], (db::ProjectRecord{"SUB", 11, "S", "acme", PRIMARY_DOMAIN, "notified"}));
    EXPECT_EQ(targets(), (QStringList{"自分が担当", "自分に通知"}));
    EXPECT_NE(file_bytes(), before) << "the radios saved the file";
    // Both projects stay in the file's list although both are now monitored: the list records what
    // was fetched, not what is chosen.
    EXPECT_EQ(file()["all_projects"].size(), 2u) << "adding writes the store, not the file";
}

TEST_F(ProjectsTest, ARowShowsItsTargetOrAllForOneItDoesNotKnowAndChangesOnlyTheStore) {
    // An empty target and an unknown one are both shown as 全て, while the known "notified" keeps
    // its own label.
    for (const auto& [key, target] :
         {std::pair{"A", ""}, std::pair{"B", "weird"}, std::pair{"C", "notified"}}) {
        // The key's character doubles as the id, 'A' being 65, so the three projects get different
        // ids.
        Json p{{"projectKey", key}, {"id", key[0]}, {"name", key}, {"space", "s"}, {"notifyTarget", target}};
        db::save_project(p);
    }
    open(DEFAULT_CONFIG());
    EXPECT_EQ(targets(), (QStringList{"全て", "全て", "自分に通知"}));
    const std::string before = file_bytes();
    choose(find_all<QComboBox>("project_target")[0], "自分が担当");
    EXPECT_EQ(db::get_all_projects()[0].notifyTarget, "assigned");
    // Unlike the global radios, a row's own target leaves the config file untouched.
    EXPECT_EQ(file_bytes(), before);
    EXPECT_TRUE(changed.empty());
}

TEST_F(ProjectsTest, TheSameKeyFromTwoSpacesSharesOneRowAndTheSecondAsksBeforeReplacing) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "replace" : "keep");
        db::clear_projects();
        boxes.shown.clear();
        // Set before the click, because the question is answered while add() is still running.
        boxes.answer_yes = yes;
        // The same space entered twice lists its projects twice.
        open(with_projects(Json::array({project(10, "PROJ", "P", "acme"),
                                        project(20, "PROJ", "Q", "globex", SECONDARY_DOMAIN),
                                        project(10, "PROJ", "P", "acme")})));
        // Three entries give two offers: the repeated acme project is merged, while the globex one
        // stays despite its equal key, since its space differs.
        EXPECT_EQ(offered(), (QStringList{"[acme] P (PROJ)", "[globex] Q (PROJ)"}));
        add("[acme] P (PROJ)");
        EXPECT_TRUE(boxes.shown.empty()) << "a key no other space monitors is added at once";
        // The store keeps one row per project key, so adding PROJ from globex would overwrite the
        // acme row; hence the question.
        add("[globex] Q (PROJ)");

        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, "question");
        EXPECT_EQ(boxes.shown[0].title, "監視プロジェクトの置き換え");
        const std::string& q = boxes.shown[0].text;
        EXPECT_NE(q.find("PROJ"), std::string::npos) << q;
        EXPECT_NE(q.find("「acme」"), std::string::npos) << q;
        EXPECT_NE(q.find("「globex」"), std::string::npos) << q;
        const auto stored = db::get_all_projects();
        // One row remains either way. With yes it is globex with the secondary domain, and with no
        // it is acme, unchanged.
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].space, yes ? "globex" : "acme");
        EXPECT_EQ(stored[0].domain, yes ? SECONDARY_DOMAIN : PRIMARY_DOMAIN);
        EXPECT_EQ(offered(), QStringList{yes ? "[acme] P (PROJ)" : "[globex] Q (PROJ)"})
            << "the one not monitored is offered";
    }
}

TEST_F(ProjectsTest, RemovingAProjectTakesItsPinsAndMemosAndOffersItAgain) {
    open(with_projects(Json::array({project(10, "PROJ", "P", "acme")})));
    add("[acme] P (PROJ)");
    db::IssueRecord pin;
    pin.id = 100;
    pin.issueKey = "PROJ-1";
    pin.projectKey = "PROJ";
    pin.space = "acme";
    pin.summary = "s";
    pin.updated = "2026-03-01T10:00:00Z";
    db::add_pinned_issue(pin);
    // A copy under another id that is never pinned: 100 is a pin without a memo and 101 a memo
    // without a pin, so both kinds are covered.
    db::IssueRecord memo = pin;
    memo.id = 101;
    memo.issueKey = "PROJ-2";
    // The issue is not in the store yet, so the record passed along supplies the rest of its row.
    db::update_pinned_issue_memo(101, "メモ", memo);
    // These two checks make sure there is something to delete; without them the empty results
    // after the removal would prove nothing.
    ASSERT_TRUE(db::get_pinned_issue(101).has_value());
    ASSERT_FALSE(db::get_pinned_issues().empty());

    find<QPushButton>("project_remove")->click();
    QApplication::processEvents();
    EXPECT_TRUE(db::get_all_projects().empty());
    EXPECT_TRUE(db::get_pinned_issues().empty());
    EXPECT_TRUE(db::get_all_memo_issues().empty());
    EXPECT_FALSE(db::get_pinned_issue(101).has_value());
    EXPECT_EQ(offered(), QStringList{"[acme] P (PROJ)"});
    EXPECT_EQ(find<QLabel>("projects_empty")->text(), "設定されていません");
}

TEST_F(ProjectsTest, OnlyANameThatDoesNotFitShowsAScrollBarThatMovesIt) {
    // 120 wide letters, meant to exceed the width of the row.
    const std::string long_name(120, 'N');
    for (const auto& [key, name] :
         {std::pair<std::string, std::string>{"SHORT", "短い"}, {"LONG", long_name}}) {
        Json p{{"projectKey", key},
               {"id", key.size()},
               {"name", name},
               {"space", "acme"},
               {"notifyTarget", "all"}};
        db::save_project(p);
    }
    open(DEFAULT_CONFIG());
    QApplication::processEvents();
    const auto areas = find_all<QScrollArea>("project_name");
    ASSERT_EQ(areas.size(), 2);
    // Picks the areas by their text, so the test does not depend on the order of the rows.
    QScrollArea* fits = areas[0]->findChild<QLabel*>()->text().contains("SHORT") ? areas[0] : areas[1];
    QScrollArea* overflows = fits == areas[0] ? areas[1] : areas[0];
    EXPECT_FALSE(fits->horizontalScrollBar()->isVisible());
    ASSERT_TRUE(overflows->horizontalScrollBar()->isVisible());
    EXPECT_GT(overflows->height(), fits->height()) << "the bar sits below the name";

    auto* text = overflows->findChild<QLabel*>();
    // The label's position is measured relative to its scroll area. Scrolling to the right end
    // shifts the label left, so x must become smaller.
    const int x_before = text->mapTo(overflows, QPoint(0, 0)).x();
    overflows->horizontalScrollBar()->setValue(overflows->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_LT(text->mapTo(overflows, QPoint(0, 0)).x(), x_before) << "scrolling moves the name sideways";
}

// Another program holding the store's write lock (a backup, a database browser): reads go
// on, every write fails once the wait for the lock runs out.
TEST_F(ProjectsTest, AProjectChangeTheStoreCannotTakeSaysSoAndTheCardShowsWhatIsStored) {
    // act is run twice in each case, first with the store locked and then with it free, so it has
    // to find its widgets anew each time.
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"add", [this] { add("[acme] S (SUB)"); }},
        {"remove",
         [this] {
             find_all<QPushButton>("project_remove")[0]->click();
             QApplication::processEvents();
         }},
        {"notify target", [this] { choose(find_all<QComboBox>("project_target")[0], "自分に通知"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db::clear_projects();
        boxes.shown.clear();
        Json proj = project(10, "PROJ", "P", "acme");
        // Differs from the target chosen in the third case, so that the choice is a real change
        // and the old value can be seen to come back.
        proj["notifyTarget"] = "assigned";
        db::save_project(proj);
        // PROJ is already stored, so it has a row and only SUB is offered. Each of the three
        // actions thus has something to work on.
        open(with_projects(Json::array({project(10, "PROJ", "P", "acme"), project(11, "SUB", "S", "acme")})));
        const auto stored = db::get_all_projects();

        sqlite::Connection other(db_file_path());
        // IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
        // write and block nobody.
        other.exec("BEGIN IMMEDIATE");
        c.act();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].kind, "error");
        EXPECT_EQ(boxes.shown[0].title, "エラー");
        EXPECT_EQ(boxes.shown[0].text.rfind("設定を保存できませんでした。\n\n", 0), 0u)
            << boxes.shown[0].text;
        EXPECT_NE(boxes.shown[0].text.find("データファイルを読み書きできませんでした"), std::string::npos)
            << boxes.shown[0].text;
        // Read while the other connection still holds the lock, which stops writers but not
        // readers.
        EXPECT_EQ(db::get_all_projects(), stored);
        // The card shows what the store holds: the project offered, the row and its target.
        EXPECT_EQ(offered(), QStringList{"[acme] S (SUB)"});
        EXPECT_EQ(rows(), QStringList{"[acme]  P  (PROJ)"});
        // The combo box had been switched to 自分に通知 in the third case, so it must have been set
        // back to the stored target.
        EXPECT_EQ(targets(), QStringList{"自分が担当"});
        // Releases the lock without having written anything, so the store is still as it was
        // before the action.
        other.exec("ROLLBACK");

        // With the store free again, the same action is stored.
        boxes.shown.clear();
        c.act();
        EXPECT_TRUE(boxes.shown.empty());
        // Each action now leaves a visible trace: a second record, no record, or a changed target.
        EXPECT_NE(db::get_all_projects(), stored);
    }
}
