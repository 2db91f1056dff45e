// The CSV button: the file, the read marks afterwards, and failures that mark nothing.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>
#include <filesystem>

#include "core/base/build_settings.hpp"
#include "support/window_fixture.hpp"

using namespace kanvio;
using test::WindowTest;
namespace fs = std::filesystem;

namespace {

class CsvExport : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        file_unread(1, "2024-05-01T00:00:00Z", 812);
        file_unread(2, "2024-05-02T00:00:00Z");
        file_unread(3, "2024-05-03T00:00:00Z");
    }
    void click_csv() { QTest::mouseClick(find("csv_button"), Qt::LeftButton); }
};

std::vector<std::string> rows_of(const std::string& bytes) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t at; (at = bytes.find("\r\n", start)) != std::string::npos; start = at + 2)
        rows.push_back(bytes.substr(start, at - start));
    EXPECT_EQ(start, bytes.size()) << "every row ends with CR LF";
    return rows;
}

TEST_F(CsvExport, ThreeIssuesGiveFourRowsAndAreMarkedRead) {
    open_window();
    QTest::mouseClick(find("tab_pinned"), Qt::LeftButton);
    dialogs.save_path = QString::fromStdString((home.path() / "export").string()); // no extension given
    click_csv();

    ASSERT_EQ(dialogs.of("save").size(), 1u);
    EXPECT_TRUE(QRegularExpression("^backlog_unread_\\d{8}_\\d{6}\\.csv$")
                    .match(dialogs.of("save")[0].text)
                    .hasMatch())
        << dialogs.of("save")[0].text.toStdString();
    EXPECT_EQ(dialogs.last_filter, QString::fromUtf8("CSV ファイル (*.csv)"));
    const std::string bytes = test::read_file(home.path() / "export.csv");
    ASSERT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
    const auto rows = rows_of(bytes.substr(3));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "URL,プロジェクト,課題キー,件名,タイプ,ステータス,担当者,更新者,更新日時");
    EXPECT_EQ(rows[1], "https://space1." + std::string(PRIMARY_DOMAIN) +
                           "/view/PROJ-3,PROJ,PROJ-3,Summary 3,バグ,未対応,Taro,Hanako,2024-05-03T00:00:00Z");
    EXPECT_NE(rows[3].find("/view/PROJ-1#comment-812,"), std::string::npos);

    ASSERT_EQ(dialogs.of("info").size(), 1u);
    EXPECT_EQ(dialogs.of("info")[0].title, QString::fromUtf8("完了"));
    EXPECT_EQ(dialogs.of("info")[0].text, QString::fromUtf8("3件をエクスポートし、既読にしました"));
    EXPECT_TRUE(db::get_unread_issues().empty());
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読"));
    EXPECT_EQ(window->current_tab(), ui::BacklogApp::Tab::Pinned) << "the pinned tab stays shown";
}

TEST_F(CsvExport, AFormulaTitleStaysTextAndAllIsMarkedReadInOneWrite) {
    Json formula = test::service_issue(4, "2024-05-04T00:00:00Z");
    formula["summary"] = "=HYPERLINK(\"https://example.invalid/x\",\"詳細\")";
    db::save_issue_to_db("space1", "PROJ", formula);
    open_window();
    dialogs.save_path = QString::fromStdString((home.path() / "unread.csv").string());
    const auto before = db::connections_opened();
    click_csv();
    const auto used = db::connections_opened() - before;

    const auto rows = rows_of(test::read_file(home.path() / "unread.csv").substr(3));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[1].find(",PROJ-4,\"'=HYPERLINK(\"\"https://example.invalid/x\"\",\"\"詳細\"\")\",バグ,"),
              std::string::npos)
        << rows[1];
    EXPECT_NE(rows[2].find(",PROJ-3,Summary 3,バグ,"), std::string::npos) << rows[2];
    EXPECT_TRUE(db::get_unread_issues().empty());
    // The list read, the read marks of all four, the refresh: one connection each.
    EXPECT_EQ(used, 3u);
}

TEST_F(CsvExport, NothingToExportAndCancel) {
    open_window();
    click_csv(); // cancelled: no path
    EXPECT_EQ(dialogs.of("save").size(), 1u);
    EXPECT_EQ(db::get_unread_issues().size(), 3u);
    EXPECT_TRUE(dialogs.of("info").empty());

    for (const auto& r : db::get_unread_issues())
        db::mark_issue_as_read(r.id, r.updated);
    dialogs.calls.clear();
    click_csv();
    ASSERT_EQ(dialogs.calls.size(), 1u) << "no save dialog when there is nothing";
    EXPECT_EQ(dialogs.calls[0].kind, "info");
    EXPECT_EQ(dialogs.calls[0].title, QString::fromUtf8("情報"));
    EXPECT_EQ(dialogs.calls[0].text, QString::fromUtf8("エクスポートする未読課題がありません"));
}

TEST_F(CsvExport, AFailedWriteLeavesNoFileAndEverythingUnread) {
    const fs::path folder = home.path() / "out";
    fs::create_directories(folder);
    test::write_file(folder / "not-a-folder", "x");
    fs::create_directories(folder / "taken.csv");
    struct Case {
        const char* what;
        fs::path path;
        const char* reason; // in the program's own words: Qt's English stays in the log
    };
    const Case cases[] = {
        {"the parent is a regular file", folder / "not-a-folder" / "unread.csv",
         "ファイルを開けませんでした（保存先と権限を確認）"},
        {"the path is a folder", folder / "taken.csv", "ファイルに書き込めませんでした"},
    };
    open_window();
    for (const Case& c : cases) {
        dialogs.calls.clear();
        dialogs.save_path = QString::fromStdString(c.path.string());
        click_csv();
        ASSERT_EQ(dialogs.of("error").size(), 1u) << c.what;
        EXPECT_EQ(dialogs.of("error")[0].title, QString::fromUtf8("エラー"));
        EXPECT_TRUE(dialogs.of("error")[0].text.contains(QString::fromStdString(c.path.string()))) << c.what;
        EXPECT_TRUE(dialogs.of("error")[0].text.endsWith("\n\n" + QString::fromUtf8(c.reason)))
            << dialogs.of("error")[0].text.toStdString();
        EXPECT_TRUE(dialogs.of("info").empty()) << c.what;
        EXPECT_FALSE(fs::is_regular_file(c.path)) << c.what;
        EXPECT_EQ(db::get_unread_issues().size(), 3u) << c.what;
        // No half-written temporary file stays behind.
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(folder))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"not-a-folder", "taken.csv"})) << c.what;
    }
    EXPECT_EQ(tab_text("tab_unread"), QString::fromUtf8("未読 (3)"));
}

} // namespace
