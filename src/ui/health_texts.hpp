#pragma once
// The texts of the program's health: the status line, the tray's tooltip, the settings rows
// and the notifications into and out of a bad state. Kept together so the same problem
// reads the same everywhere.
#include <QString>
#include <QStringList>
#include <vector>

#include "core/poll/health.hpp"

namespace kanvio::ui::health_texts {

// The local time of day of a point in time: "HH:MM" in Japanese, the locale's short time otherwise.
QString local_hm(health::TimePoint t);

// What is wrong, without the space: "APIキーが拒否されました". With `hint`, the user's way
// out follows in full-width parentheses: "APIキーが拒否されました（設定で確認）".
QString fault(const health::Subject& subject, const health::State& state, bool hint);
// One problem of the status line and the tray: "⚠ acme: APIキーが拒否されました（設定で確認）".
QString problem_line(const health::Problem& problem);
// The status line: the most severe problem, and "ほか N 件" when there are more; empty
// when there is none.
QString status_line(const std::vector<health::Problem>& problems);
// The tray's tooltip: "Kanvio", then "オフライン" when the network is away, then every
// problem, one a line.
QString tray_tooltip(const std::vector<health::Problem>& problems, bool offline = false);
// The status line and the tray while the system reports the network disconnected.
QString offline();
// "最終確認: HH:MM:SS".
QString last_check(const QString& hms);
// The state beside a settings row: "✓ 応答しています" or "⚠ APIキーが拒否されました".
QString row_state(const health::State& state);

struct NoticeText {
    QString summary;
    QString body;
};
NoticeText notice(const health::Notice& notice);

} // namespace kanvio::ui::health_texts
