#include "ui/local_dates.hpp"

#include <QDateTime>
#include <atomic>

#include "core/base/card_date.hpp"

namespace kanvio::ui::local_dates {

namespace {

// The source texts are Japanese, so Japanese is what a program shows before the language
// is chosen (and what tests see unless they say otherwise).
std::atomic<bool> g_japanese{true};

QDateTime local(std::chrono::system_clock::time_point t) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime);
}

} // namespace

void set_japanese(bool japanese) {
    g_japanese = japanese;
}

bool japanese() {
    return g_japanese;
}

QString card_date(const std::string& text, bool japanese, const QLocale& locale) {
    const auto instant = card_instant(text);
    if (!instant) return QString::fromStdString(text);
    const QDateTime at = local(std::chrono::system_clock::time_point(*instant));
    return japanese ? at.toString(QStringLiteral("yyyy/MM/dd HH:mm"))
                    : locale.toString(at, QLocale::ShortFormat);
}

QString clock_time(std::chrono::system_clock::time_point t, bool japanese, const QLocale& locale) {
    const QTime at = local(t).time();
    return japanese ? at.toString(QStringLiteral("HH:mm")) : locale.toString(at, QLocale::ShortFormat);
}

QString clock_time_seconds(std::chrono::system_clock::time_point t, bool japanese, const QLocale& locale) {
    const QTime at = local(t).time();
    if (japanese) return at.toString(QStringLiteral("HH:mm:ss"));
    // A locale's short time has no seconds; its long one adds the zone. The short one with
    // the seconds after its minutes keeps the locale's order, hour cycle and AM/PM.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype minutes = format.indexOf(QLatin1String("mm"));
    if (minutes >= 0 && !format.contains(QLatin1Char('s'))) format.insert(minutes + 2, QLatin1String(":ss"));
    return locale.toString(at, format);
}

} // namespace kanvio::ui::local_dates
