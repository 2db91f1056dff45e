#pragma once
// The CSV export's bytes: UTF-8 with a byte-order mark (so spreadsheet programs read the
// Japanese header right), CR LF after every row, quotes only where a field needs them.
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"
#include "core/store/db.hpp"

namespace kanvio::csv {

inline constexpr std::string_view BOM = "\xEF\xBB\xBF";
// What the file says for an issue with no assignee or no known updater, in any language
// (the file's format does not change with the interface's).
inline constexpr std::string_view NO_ASSIGNEE = "未設定";
inline constexpr std::string_view NO_UPDATER = "不明";

// True when a spreadsheet program would take a cell of this text for a formula: it begins
// with "=", "+", "-", "@", a tab or a carriage return.
bool looks_like_formula(std::string_view value);
// A field as written: such a text gets a leading apostrophe; then the field is enclosed in
// double quotes, inner quotes doubled, only when it holds a comma, a double quote, a CR or
// an LF; otherwise it is written as it is.
std::string field(std::string_view value);
// The fields joined by commas, followed by CR LF.
std::string row(const std::vector<std::string>& fields);

// The whole export of the unread list: BOM, header, then one row per record in the given
// order. Each record's address takes its domain from `workspaces` (see service_domain).
std::string unread_export(const std::vector<db::IssueRecord>& records,
                          const std::vector<Workspace>& workspaces);

} // namespace kanvio::csv
