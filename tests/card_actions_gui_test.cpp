// What the user does to issues in the main window: open, pin, unpin, and pin by key.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "core/base/build_settings.hpp"
#include "support/fake_service.hpp"
#include "support/window_fixture.hpp"
#include "ui/main_window.hpp"

using namespace kanvio;
using namespace std::chrono_literals;
using test::WindowTest;

namespace {

// What the window asked the service; the update check's request to the version host aside.
std::size_t service_requests(kanvio::test::FakeService& fake) {
    std::size_t n = 0;
    for (const auto& r : fake->requests())
        if (r.host != kanvio::VERSION_HOST) ++n;
    return n;
}

class CardActions : public WindowTest {
protected:
    // Only the workspaces are replaced; every other setting stays as paused_config gives it.
    Config with_workspaces(const Json& workspaces) {
        Config c = paused_config();
        c["workspaces"] = workspaces;
        return c;
    }
    // Clicks the middle of the title as a user would. A missing card ends only this helper, not
    // the calling test, since ASSERT returns from the function it stands in; the test goes on with
    // the failure recorded.
    void click_title(std::int64_t id) {
        auto* card = card_of(id);
        ASSERT_TRUE(card) << id;
        QTest::mouseClick(card, Qt::LeftButton, {}, card->title_rect().center());
    }
    // The card is looked up anew for each click, so no pointer is kept from before a list was
    // rebuilt.
    void click_pin(std::int64_t id) {
        auto* card = card_of(id);
        ASSERT_TRUE(card) << id;
        QTest::mouseClick(card->pin_btn(), Qt::LeftButton);
    }
};

TEST_F(CardActions, OpeningMarksReadOnlyOnTheUnreadTab) {
    // Issue 1 is unread with comment 812. Issue 2 is unread and pinned at once, so that it can be
    // opened from the pinned tab while it still counts as unread.
    file_unread(1, "2024-05-01T00:00:00Z", 812);
    file_unread(2, "2024-05-02T00:00:00Z");
    db::add_pinned_issue(pin_record(2, "2024-05-02T00:00:00Z"));
    open_window(with_workspaces(Json::array({{{"space", "space1"}, {"domain", "backlog.com"}}})));

    click_title(1);
    ASSERT_EQ(opened.size(), 1u);
    // Space and domain come from the workspace entry, and the comment id becomes the fragment.
    // Issue 2 was filed without a comment, so its address below ends at the key.
    EXPECT_EQ(opened[0], "https://space1.backlog.com/view/PROJ-1#comment-812");
    EXPECT_EQ(cards().size(), 1u);
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読 (1)"));
    EXPECT_TRUE(db::get_issue_read_state(1).has_value());

    QTest::mouseClick(find("tab_pinned"), Qt::LeftButton);
    click_title(2);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "https://space1.backlog.com/view/PROJ-2");
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読 (1)")) << "the pinned tab marks nothing read";
    EXPECT_FALSE(db::get_issue_read_state(2).has_value());
}

TEST_F(CardActions, PinAndUnpinFromBothListsLeaveTheUnreadRowAlone) {
    file_unread(1, "2024-05-01T00:00:00Z", 5);
    open_window();
    // Taken before the first pin and compared as a whole at the end: pins and memos must change
    // neither the unread rows nor their order.
    const auto unread_before = db::get_unread_issues();

    click_pin(1);
    ASSERT_TRUE(db::get_pinned_issue(1));
    // A row alone does not mean pinned: one that is kept only for its memo has isPinned 0, as the
    // later steps show.
    EXPECT_EQ(db::get_pinned_issue(1)->isPinned, 1);
    EXPECT_TRUE(card_of(1)->is_pinned()) << "the card stays in the unread list, now pinned";
    EXPECT_EQ(card_of(1)->pin_btn()->text(), QString::fromUtf8("📌 解除"));
    EXPECT_EQ(tab_text("tab_pinned"), QString::fromUtf8("📌 (1)"));

    click_pin(1); // blank memo: the row goes
    EXPECT_FALSE(db::get_pinned_issue(1));
    EXPECT_FALSE(card_of(1)->is_pinned());

    click_pin(1);
    // Written straight to the database while the window is open, so the next unpin has to decide
    // by the stored memo and not by what the card showed earlier.
    db::update_pinned_issue_memo(1, "残すメモ");
    QTest::mouseClick(find("tab_pinned"), Qt::LeftButton);
    ASSERT_EQ(cards().size(), 1u);
    click_pin(1); // from the pinned list: a memo with text stays as a memo row
    // The pinned list is empty although the row still exists, because it leaves out rows with
    // isPinned 0.
    EXPECT_EQ(empty_text(), QString::fromUtf8("ピン留めされた課題はありません"));
    ASSERT_TRUE(db::get_pinned_issue(1));
    EXPECT_EQ(db::get_pinned_issue(1)->isPinned, 0);

    QTest::mouseClick(find("tab_unread"), Qt::LeftButton);
    EXPECT_EQ(card_of(1)->memo_text(), QString::fromUtf8("残すメモ"));
    click_pin(1); // pinning the memo row keeps its memo
    EXPECT_EQ(db::get_pinned_issue(1)->isPinned, 1);
    EXPECT_EQ(db::get_pinned_issue(1)->memo, "残すメモ");
    EXPECT_EQ(db::get_unread_issues(), unread_before);
}

// The key must stand at the start, after optional white space that includes the ideographic space.
// What follows the number is cut off, so "MY_PROJ-12-34" gives "MY_PROJ-12". "A-B-12" fails
// because a letter follows its first hyphen. Full-width digits count as digits, but full-width
// letters do not form a project key.
TEST_F(CardActions, IssueKeyMatching) {
    struct Case {
        const char* text;
        // Kept apart from a missing key because the window treats them differently: blank text is
        // ignored without a word, other text without a key gets an error box.
        bool empty;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"PROJ-123 件名", false, "PROJ-123"},
        {"  \t\u3000PROJ-123 件名", false, "PROJ-123"},
        {"MY_PROJ-12-34", false, "MY_PROJ-12"},
        {"proj-123", false, "proj-123"},
        {"PROJ-\uFF11\uFF12\uFF13", false, QString::fromUtf8("PROJ-\uFF11\uFF12\uFF13")},
        {"A-B-12", false, std::nullopt},
        {"件名 PROJ-123", false, std::nullopt},
        {"PROJ123", false, std::nullopt},
        {"ＰＲＯＪ-1", false, std::nullopt},
        {"", true, std::nullopt},
        {" \u3000\n", true, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto m = ui::match_issue_key(QString::fromUtf8(c.text));
        EXPECT_EQ(m.empty, c.empty) << c.text;
        EXPECT_EQ(m.key, c.key) << c.text;
    }
}

TEST_F(CardActions, PinByKeyLooksUpEachWorkspaceInOrder) {
    test::FakeService fake;
    struct Case {
        const char* text;
        std::vector<std::string> paths; // requests, as host + path
        // Nothing here means that every space answered "no such issue" and the error box is
        // expected; project_key is then not looked at.
        std::optional<std::string> issue_key;
        std::string project_key;
    };
    const std::string acme = std::string(test::SPACE) + "." + PRIMARY_DOMAIN;
    const std::string globex = std::string(test::SECONDARY_SPACE) + "." + SECONDARY_DOMAIN;
    // Paths are listed in the order of the workspaces, globex before acme. The full-width digit
    // one, U+FF11, travels as its UTF-8 bytes, %EF%BC%91. From "SUB-1-9" only SUB-1 is sent.
    const Case cases[] = {
        // The first workspace does not know the key; the second does.
        {"PROJ-1 ログイン画面",
         {globex + "/api/v2/issues/PROJ-1", acme + "/api/v2/issues/PROJ-1"},
         "PROJ-1",
         "PROJ"},
        {" \u3000PROJ-2",
         {globex + "/api/v2/issues/PROJ-2", acme + "/api/v2/issues/PROJ-2"},
         "PROJ-2",
         "PROJ"},
        // Sent as typed; the issue key is the service's, the project key the typed one.
        {"proj-3", {globex + "/api/v2/issues/proj-3", acme + "/api/v2/issues/proj-3"}, "PROJ-3", "proj"},
        {"PROJ-\uFF11",
         {globex + "/api/v2/issues/PROJ-%EF%BC%91", acme + "/api/v2/issues/PROJ-%EF%BC%91"},
         std::nullopt,
         ""},
        {"SUB-1-9", {globex + "/api/v2/issues/SUB-1", acme + "/api/v2/issues/SUB-1"}, "SUB-1", "SUB"},
        {"NOPE-1", {globex + "/api/v2/issues/NOPE-1", acme + "/api/v2/issues/NOPE-1"}, std::nullopt, ""},
    };
    // The first entry has an empty key and is passed over, so no case lists a request to it. The
    // last names no domain and is reached at PRIMARY_DOMAIN, the default.
    open_window(with_workspaces(Json::array({
        {{"space", "incomplete"}, {"apiKey", ""}},
        {{"space", test::SECONDARY_SPACE}, {"apiKey", test::SECONDARY_API_KEY}, {"domain", SECONDARY_DOMAIN}},
        {{"space", test::SPACE}, {"apiKey", test::API_KEY}},
    })));
    auto* entry = window->findChild<QLineEdit*>("pin_entry");
    for (const Case& c : cases) {
        // The fake service and the dialogs are shared by all cases. Without these resets, the
        // exact comparison of paths and box counts would include the cases before.
        fake->reset_counters();
        dialogs.calls.clear();
        entry->setText(QString::fromUtf8(c.text));
        QTest::mouseClick(find("add_button"), Qt::LeftButton);
        // The lookup finishes later, on the event loop, in one of two ways: success empties the
        // entry, failure shows a box. Waiting for either lets a wrong outcome fail at the checks
        // below and not by running out of time.
        ASSERT_TRUE(test::pump_until([&] { return entry->text().isEmpty() || !dialogs.calls.empty(); }, 20s))
            << c.text;
        std::vector<std::string> paths;
        for (const auto& r : fake->requests())
            if (r.host != VERSION_HOST) paths.push_back(r.host + r.path);
        EXPECT_EQ(paths, c.paths) << c.text;
        if (c.issue_key) {
            EXPECT_TRUE(dialogs.calls.empty()) << c.text;
            bool found = false;
            // Pins from earlier cases are still there, so the row is searched for by its key and
            // not taken by position.
            for (const auto& p : db::get_pinned_issues()) {
                if (p.issueKey != *c.issue_key) continue;
                found = true;
                EXPECT_EQ(p.projectKey, c.project_key);
                // The pin belongs to the space that had the issue, not to globex, which was asked
                // first.
                EXPECT_EQ(p.space, test::SPACE);
            }
            EXPECT_TRUE(found) << c.text;
        } else {
            ASSERT_EQ(dialogs.calls.size(), 1u) << c.text;
            EXPECT_EQ(dialogs.calls[0].title, QString::fromUtf8("エラー"));
            EXPECT_EQ(dialogs.calls[0].text, QString::fromUtf8("課題が見つかりませんでした"));
            EXPECT_EQ(entry->text(), QString::fromUtf8(c.text)) << "the entry keeps its text";
        }
    }
    // Four of the six cases pin something: PROJ-1, PROJ-2, PROJ-3 and SUB-1. A new case that finds
    // its issue raises this number.
    EXPECT_EQ(tab_text("tab_pinned"), QString::fromUtf8("📌 (4)"));
}

// "Not found" only when every space answered that it has no such issue; a space that could
// not be asked is named with the reason, since the issue may be there.
TEST_F(CardActions, PinByKeyTellsNotFoundApartFromCouldNotAsk) {
    test::FakeService fake;
    const std::string globex = std::string(test::SECONDARY_SPACE) + "." + SECONDARY_DOMAIN;
    const std::string acme = std::string(test::SPACE) + "." + PRIMARY_DOMAIN;
    // Starts the box whenever some space could not be asked; one line per such space follows. A
    // space that did answer, without having the issue, is not named.
    const QString head = QString::fromUtf8("課題を確認できませんでした\n\n");
    struct Case {
        const char* what;
        const char* key;
        std::vector<std::pair<std::string, fake::Fault>> faults; // by host
        std::optional<QString> box;                              // nothing: pinned
    };
    // 401 and 403 share one wording, while server errors carry their status number. In "both" the
    // lines follow the workspace order. In the last case acme has PROJ-2, and a hit outweighs
    // globex's failure: the issue is pinned and no box appears.
    const Case cases[] = {
        {"nowhere", "NOPE-1", {}, QString::fromUtf8("課題が見つかりませんでした")},
        {"key refused",
         "NOPE-1",
         {{globex, {.status = 401}}},
         head + QString::fromUtf8("globex: APIキーが拒否されました（設定で確認）")},
        {"no permission",
         "NOPE-1",
         {{globex, {.status = 403}}},
         head + QString::fromUtf8("globex: APIキーが拒否されました（設定で確認）")},
        {"rate limit",
         "NOPE-1",
         {{globex, {.status = 429}}},
         head + QString::fromUtf8("globex: リクエストが多すぎます（しばらく待ってから再度お試しください）")},
        {"service error",
         "NOPE-1",
         {{globex, {.status = 503}}},
         head + QString::fromUtf8("globex: Backlog サーバーのエラーです（HTTP 503）")},
        // globex has OPS-1 but loses the connection while sending it; acme has no OPS-1.
        {"connection lost",
         "OPS-1",
         {{globex, {.drop = true}}},
         head + QString::fromUtf8("globex: 接続できませんでした（ネットワークを確認）")},
        {"not the service",
         "NOPE-1",
         {{globex, {.not_json = true}}},
         head + QString::fromUtf8("globex: サーバーの応答を読み取れませんでした")},
        {"both",
         "NOPE-1",
         {{globex, {.status = 401}}, {acme, {.status = 500}}},
         head + QString::fromUtf8("globex: APIキーが拒否されました（設定で確認）\n"
                                  "acme: Backlog サーバーのエラーです（HTTP 500）")},
        {"found in the next", "PROJ-2", {{globex, {.status = 503}}}, std::nullopt},
    };
    // globex comes first, so its failure is met before acme has been asked. The last case passes
    // only if the lookup carries on after it.
    open_window(with_workspaces(Json::array({
        {{"space", test::SECONDARY_SPACE}, {"apiKey", test::SECONDARY_API_KEY}, {"domain", SECONDARY_DOMAIN}},
        {{"space", test::SPACE}, {"apiKey", test::API_KEY}},
    })));
    auto* entry = window->findChild<QLineEdit*>("pin_entry");
    for (const Case& c : cases) {
        // Faults stay set until cleared. The 500 set on acme for "both" would otherwise make the
        // last case miss PROJ-2.
        fake->clear_faults();
        for (const auto& [host, fault] : c.faults)
            fake->set_fault(host, "/api/v2/issues", fault);
        dialogs.calls.clear();
        entry->setText(c.key);
        QTest::mouseClick(find("add_button"), Qt::LeftButton);
        ASSERT_TRUE(test::pump_until([&] { return entry->text().isEmpty() || !dialogs.calls.empty(); }, 20s))
            << c.what;
        if (!c.box) {
            EXPECT_TRUE(dialogs.calls.empty()) << c.what;
            // Exactly one, because no earlier case finds its issue. Another successful case placed
            // before this one would change the count.
            EXPECT_EQ(db::get_pinned_issues().size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(dialogs.calls.size(), 1u) << c.what;
        EXPECT_EQ(dialogs.calls[0].title, QString::fromUtf8("エラー")) << c.what;
        EXPECT_EQ(dialogs.calls[0].text, *c.box) << c.what;
        EXPECT_EQ(entry->text(), QString::fromUtf8(c.key)) << c.what;
    }
}

// A space whose key a locked keyring keeps back was not asked: that is no "not found".
TEST_F(CardActions, PinByKeyNamesASpaceWhoseKeyTheLockedKeyringKeepsBack) {
    test::FakeService fake;
    // globex's key goes into the store directly, and its config entry has a null apiKey, so the
    // locked store is the only place it could come from.
    home.keys().write(test::SECONDARY_SPACE, test::SECONDARY_API_KEY);
    const Config config = with_workspaces(Json::array({
        {{"space", test::SECONDARY_SPACE}, {"apiKey", nullptr}, {"domain", SECONDARY_DOMAIN}},
        {{"space", test::SPACE}, {"apiKey", test::API_KEY}},
    }));
    save_config(config); // acme's key goes to the store before it locks
    home.keys().set_locked(true);
    // Built only after the lock, so that the controller meets a locked store when it looks for
    // globex's key. `config` is const and still holds acme's key in memory, which is why acme can
    // be asked all the same. The window refers to the controller, so the controller comes first.
    controller = std::make_unique<ui::AppController>(config);
    window = std::make_unique<ui::BacklogApp>(*controller);
    window->show();
    // Entry 0 is globex. It must be marked as unreadable, not merely as having no key: a workspace
    // with an empty key is passed over in silence, whereas this one has to be named in the box.
    ASSERT_TRUE(controller->settings().workspaces().at(0).key_unreadable);
    auto* entry = window->findChild<QLineEdit*>("pin_entry");
    entry->setText("NOPE-1");
    QTest::mouseClick(find("add_button"), Qt::LeftButton);
    ASSERT_TRUE(test::pump_until([&] { return !dialogs.calls.empty(); }, 20s));
    EXPECT_EQ(
        dialogs.calls[0].text,
        QString::fromUtf8(
            "課題を確認できませんでした\n\nglobex: APIキーを読み出せません（キーリングのロックを解除）"));
    EXPECT_EQ(service_requests(fake), 1u) << "acme was asked, globex could not be";
}

TEST_F(CardActions, PinByKeyRefusesTextWithoutAKeyAndIgnoresAnEmptyEntry) {
    test::FakeService fake;
    open_window(with_workspaces(Json::array({{{"space", test::SPACE}, {"apiKey", test::API_KEY}}})));
    auto* entry = window->findChild<QLineEdit*>("pin_entry");
    // The second text does contain a key, but not at its start, and is refused just the same.
    for (const char* text : {"A-B-12", "件名 PROJ-1"}) {
        dialogs.calls.clear();
        entry->setText(QString::fromUtf8(text));
        entry->setFocus();
        QTest::keyClick(entry, Qt::Key_Return); // Enter pins like the button
        // No event loop is run before this check: the refusal has to come within the key press
        // itself, before any lookup begins.
        ASSERT_EQ(dialogs.calls.size(), 1u) << text;
        EXPECT_EQ(dialogs.calls[0].text, QString::fromUtf8("課題キー (例: PROJ-123) が含まれていません"));
        EXPECT_EQ(entry->text(), QString::fromUtf8(text));
    }
    dialogs.calls.clear();
    entry->setText(QString::fromUtf8(" \u3000 "));
    QTest::keyClick(entry, Qt::Key_Return);
    // The condition is never true, so this simply runs the event loop for 300 ms, time enough for
    // an unwanted box or request to show up before the checks that expect none.
    test::pump_until([] { return false; }, 300ms);
    EXPECT_TRUE(dialogs.calls.empty());
    // Covers the whole test so far: neither the refused texts nor the blank one reached the
    // service.
    EXPECT_EQ(service_requests(fake), 0u);

    // With no complete workspace nothing is asked and nothing is found.
    window->_on_config_changed(paused_config());
    // A well-formed key this time, so the text check lets it through and the answer depends on the
    // workspaces alone.
    entry->setText("PROJ-1");
    QTest::keyClick(entry, Qt::Key_Return);
    ASSERT_TRUE(test::pump_until([&] { return !dialogs.calls.empty(); }, 10s));
    EXPECT_EQ(dialogs.calls[0].text, QString::fromUtf8("課題が見つかりませんでした"));
    EXPECT_EQ(service_requests(fake), 0u);
}

TEST_F(CardActions, AnIssuePinnedByKeyWithoutPeopleShowsTheFallbacks) {
    test::FakeService fake;
    // Changes the fake's data before the window asks, covering two ways a person can be missing:
    // the assignee is present but null, the updater's field is absent altogether.
    fake->update([](Json& s) {
        for (auto& issue : s["spaces"][0]["issues"])
            if (issue["issueKey"] == "PROJ-2") {
                issue["assignee"] = nullptr;
                issue.erase("updatedUser");
            }
    });
    open_window(with_workspaces(Json::array({{{"space", test::SPACE}, {"apiKey", test::API_KEY}}})));
    auto* entry = window->findChild<QLineEdit*>("pin_entry");
    entry->setText("PROJ-2");
    QTest::mouseClick(find("add_button"), Qt::LeftButton);
    // Only success empties the entry, so an error box would make this wait run out and fail.
    ASSERT_TRUE(test::pump_until([&] { return entry->text().isEmpty(); }, 20s));
    QTest::mouseClick(find("tab_pinned"), Qt::LeftButton);
    ASSERT_EQ(cards().size(), 1u);
    // The two fallbacks differ: a missing assignee is spelled out on the card, a missing updater
    // leaves its text empty, and the database row keeps an empty string as well.
    EXPECT_EQ(cards()[0]->assignee_text(), QString::fromUtf8("担当: 未設定"));
    EXPECT_EQ(cards()[0]->updater_text(), "");
    EXPECT_EQ(db::get_pinned_issues()[0].updater, "");
}

} // namespace
