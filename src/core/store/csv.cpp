/*
 * Builds the unread list's CSV text in memory. unread_export passes the header and each record
 * through row, which passes every cell through field, so escaping happens in one place and callers
 * hand over raw text.
 */
#include "core/store/csv.hpp"

#include "core/config/issue_address.hpp"

namespace kanvio::csv {

bool looks_like_formula(std::string_view value) {
    return !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string_view::npos;
}

std::string field(std::string_view value) {
    // Spreadsheet programs take a cell that begins like a formula for one (a title such as
    // =HYPERLINK(...) would become a live link); a leading apostrophe keeps it text.
    std::string text;
    text.reserve(value.size() + 1);
    // The apostrophe goes in before the quoting test, so it lands inside the quotes: =A,B is
    // written as "'=A,B".
    if (looks_like_formula(value)) text.push_back('\'');
    text.append(value);
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string row(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += field(fields[i]);
    }
    // Written even for an empty list of fields, which gives a bare line end.
    out += "\r\n";
    return out;
}

std::string unread_export(const std::vector<db::IssueRecord>& records,
                          const std::vector<Workspace>& workspaces) {
    std::string out(BOM);
    out += row(
        {"URL", "プロジェクト", "課題キー", "件名", "タイプ", "ステータス", "担当者", "更新者", "更新日時"});
    for (const auto& r : records) {
        // Cells are matched to the header by position alone, so both lists must change together.
        out += row(
            {issue_address(r.space, service_domain(workspaces, r.space), r.issueKey, r.oldestUnreadCommentId),
             r.projectKey, r.issueKey, r.summary, r.issueType, r.status,
             r.assignee.empty() ? std::string(NO_ASSIGNEE) : r.assignee,
             r.updater.empty() ? std::string(NO_UPDATER) : r.updater, r.updated});
    }
    return out;
}

} // namespace kanvio::csv
