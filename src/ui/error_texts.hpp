#pragma once
// Why something failed, in the program's own words and the user's language. The detail of
// an error is the English of a library or of the system (SQLite, the C library, Qt), which
// would read oddly inside a Japanese sentence: it goes to the log, and the user reads what
// kind of thing failed.
#include <QFileDevice>
#include <QString>
#include <exception>

namespace kanvio::ui::error_texts {

// The kind of failure of `e` (a kanvio::Error's category; any other exception is
// unexpected). Logs `e`'s own text under "ui" as a warning.
QString failure_reason(const std::exception& e);

// The same for a file that Qt could not open, write or finish.
QString file_failure_reason(QFileDevice::FileError error, const QString& detail);

} // namespace kanvio::ui::error_texts
