// The CSV export's bytes.
#include <gtest/gtest.h>

#include "core/base/build_settings.hpp"
#include "core/config/issue_address.hpp"
#include "core/store/csv.hpp"

namespace kanvio {
namespace {

TEST(Csv, QuotesOnlyFieldsThatNeedIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"semi;colon 'single' \ttab", "semi;colon 'single' \ttab"},
        {"日本語", "日本語"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(csv::field(in), out) << in;
    EXPECT_EQ(csv::row({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

TEST(Csv, CellsThatBeginLikeAFormulaStayText) {
    struct Case {
        std::string in, out;
        bool formula;
    };
    const Case cases[] = {
        {"=HYPERLINK(\"https://example.invalid\",\"x\")",
         "\"'=HYPERLINK(\"\"https://example.invalid\"\",\"\"x\"\")\"", true},
        {"=1+2", "'=1+2", true},
        {"+81 3 0000", "'+81 3 0000", true},
        {"-1", "'-1", true},
        {"@SUM(A1)", "'@SUM(A1)", true},
        {"\tcmd", "'\tcmd", true},
        {"\rcmd", "\"'\rcmd\"", true}, // a CR also needs the quotes
        {"=a,b", "\"'=a,b\"", true},
        {"=", "'=", true},
        // Only the first character counts.
        {"a=b", "a=b", false},
        {" =x", " =x", false},
        {"\ncmd", "\"\ncmd\"", false},
        {"ＰＲＯＪ−１", "ＰＲＯＪ−１", false},
        {"'quoted", "'quoted", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csv::field(c.in), c.out) << c.in;
        EXPECT_EQ(csv::looks_like_formula(c.in), c.formula) << c.in;
    }
}

TEST(Csv, AnOrdinaryRowIsWrittenByteForByte) {
    // A row with nothing that looks like a formula: exactly the bytes of its fields.
    const std::vector<std::string> fields{"https://space1.backlog.jp/view/PROJ-1",
                                          "PROJ",
                                          "PROJ-1",
                                          "ログイン画面でエラーが出る (再現手順あり)",
                                          "バグ",
                                          "処理中",
                                          "佐藤 太郎",
                                          "山田 花子",
                                          "2024-05-01T03:04:05Z"};
    std::string expected;
    for (std::size_t i = 0; i < fields.size(); ++i)
        expected += (i ? "," : "") + fields[i];
    EXPECT_EQ(csv::row(fields), expected + "\r\n");
}

db::IssueRecord record(std::int64_t id, const std::string& space, const std::string& summary,
                       std::optional<std::int64_t> comment) {
    db::IssueRecord r;
    r.id = id;
    r.issueKey = "PROJ-" + std::to_string(id);
    r.projectKey = "PROJ";
    r.space = space;
    r.summary = summary;
    r.issueType = "バグ";
    r.status = "未対応";
    // No updater or assignee: the file says so in its own words.
    r.updater = "";
    r.assignee = "";
    r.updated = "2024-05-01T03:04:05Z";
    r.oldestUnreadCommentId = comment;
    return r;
}

TEST(Csv, UnreadExportGoldenBytes) {
    const std::vector<Workspace> workspaces{{"space1", "k", 1, "backlog.jp"},
                                            {"space1", "k", 1, "backlog.com"}};
    const std::vector<db::IssueRecord> rows{
        record(1, "space1", "件名, \"引用\"\n二行目", 812),
        record(2, "gone", "plain title", std::nullopt),
    };
    const std::string expected =
        "\xEF\xBB\xBF"
        "URL,プロジェクト,課題キー,件名,タイプ,ステータス,担当者,更新者,更新日時\r\n"
        // The last workspace of a space counts.
        "https://space1.backlog.com/view/PROJ-1#comment-812,PROJ,PROJ-1,\"件名, "
        "\"\"引用\"\"\n二行目\",バグ,未対応,"
        "未設定,不明,2024-05-01T03:04:05Z\r\n"
        // A space no longer configured gets the primary domain.
        "https://gone." +
        std::string(PRIMARY_DOMAIN) +
        "/view/PROJ-2,PROJ,PROJ-2,plain title,バグ,未対応,未設定,不明,2024-05-01T03:04:05Z\r\n";
    EXPECT_EQ(csv::unread_export(rows, workspaces), expected);
}

TEST(Csv, HeaderOnlyForNoRows) {
    EXPECT_EQ(csv::unread_export({}, {}),
              "\xEF\xBB\xBFURL,プロジェクト,課題キー,件名,タイプ,ステータス,担当者,更新者,更新日時\r\n");
}

TEST(ServiceDomain, LastWorkspaceOfTheSpaceElseThePrimary) {
    const std::vector<Workspace> ws{{"a", "", std::nullopt, SECONDARY_DOMAIN},
                                    {"b", "", std::nullopt, ""},
                                    {"a", "", std::nullopt, PRIMARY_DOMAIN}};
    EXPECT_EQ(service_domain(ws, "a"), PRIMARY_DOMAIN);
    EXPECT_EQ(service_domain(ws, "b"), PRIMARY_DOMAIN);
    EXPECT_EQ(service_domain(ws, "c"), PRIMARY_DOMAIN);
    EXPECT_EQ(service_domain(ws, "b", SECONDARY_DOMAIN), SECONDARY_DOMAIN);
}

} // namespace
} // namespace kanvio
