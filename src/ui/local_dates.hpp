#pragma once
// Dates and times as the user reads them: in the local time zone, Japanese in the fixed
// "2026/12/17 12:04" form, every other language in its locale's own short form. The
// stored texts and the CSV keep the service's UTC texts; only what is shown moves.
#include <QLocale>
#include <QString>
#include <chrono>
#include <string>

namespace kanvio::ui::local_dates {

// Whether dates take the Japanese form: set with the interface's language at start.
void set_japanese(bool japanese);
bool japanese();

// The date on an issue card from the service's ISO 8601 text; a text that does not parse
// is shown as stored.
QString card_date(const std::string& text, bool japanese = local_dates::japanese(),
                  const QLocale& locale = QLocale());

// A time of day: "12:04" in Japanese, the locale's short time otherwise ("12:04 PM").
QString clock_time(std::chrono::system_clock::time_point t, bool japanese = local_dates::japanese(),
                   const QLocale& locale = QLocale());

// The same with seconds, for the status line's checks: "12:04:05", "12:04:05 PM".
QString clock_time_seconds(std::chrono::system_clock::time_point t, bool japanese = local_dates::japanese(),
                           const QLocale& locale = QLocale());

} // namespace kanvio::ui::local_dates
