/*
 * Turns health states into the sentences the user reads, in the status line, the tray, the
 * settings rows and the notifications. The wording of a failure comes from one function, fault();
 * the others put a space's name, a warning sign or a count around it. Its hint flag decides
 * whether a way out or a time follows the bare sentence. Nothing is stored here: each text is
 * built from its arguments and from the translations and locale in force at the call.
 */
#include "ui/health_texts.hpp"

#include <QCoreApplication>

#include "core/service/proxy.hpp"
#include "ui/local_dates.hpp"
#include "ui/texts.hpp"

namespace kanvio::ui::health_texts {

namespace {

QString subject_name(const health::Subject& s) {
    return QString::fromStdString(s.space);
}

// Returns an empty string when the start is unknown, so callers can append the result without
// testing it first.
QString since_text(const health::State& state) {
    return state.since ? QCoreApplication::translate("Health", "（%1 から）").arg(local_hm(*state.since))
                       : QString();
}

} // namespace

QString local_hm(health::TimePoint t) {
    return local_dates::clock_time(t);
}

// The subject is read for ProjectGone alone, where the project key goes into the sentence; for the
// other kinds an empty subject gives the same text.
QString fault(const health::Subject& subject, const health::State& state, bool hint) {
    // Shared by the faults that are mended in the settings. It is empty without the hint, so those
    // cases append it unconditionally.
    const QString settings = hint ? QCoreApplication::translate("Health", "（設定で確認）") : QString();
    switch (state.kind) {
    case FaultKind::KeyRefused:
        return QCoreApplication::translate("Health", "APIキーが拒否されました") + settings;
    case FaultKind::SpaceNotFound:
        return QCoreApplication::translate("Health", "スペースが見つかりません") + settings;
    case FaultKind::ProjectGone:
        return QCoreApplication::translate("Health", "プロジェクト %1 が見つかりません")
                   .arg(QString::fromStdString(subject.project_key)) +
               settings;
    case FaultKind::KeyUnreadable:
        return QCoreApplication::translate("Health", "APIキーを読み出せません") +
               (hint ? QCoreApplication::translate("Health", "（キーリングのロックを解除）") : QString());
    case FaultKind::Unreachable:
        return QCoreApplication::translate("Health", "接続できません") +
               (hint ? since_text(state) : QString());
    // The state has no field for the proxy: its name is taken out of the detail text, so the
    // detail must be carried along wherever a state is copied or rebuilt.
    case FaultKind::ProxyFailed:
        return texts::proxy_failed(QString::fromStdString(http::proxy_named_in(state.detail))) +
               (hint ? since_text(state) : QString());
    case FaultKind::ServiceError:
        return QCoreApplication::translate("Health", "サービスがエラーを返しています") +
               (hint ? since_text(state) : QString());
    // Unlike the outages, a rate limit shows when it ends rather than when it began. With the hint
    // but no known end, the plain sentence is used.
    case FaultKind::RateLimited:
        if (hint && state.until)
            return QCoreApplication::translate("Health", "利用制限中です（%1 まで）")
                .arg(local_hm(*state.until));
        return QCoreApplication::translate("Health", "利用制限中です");
    case FaultKind::Other:
        return QCoreApplication::translate("Health", "確認できませんでした") +
               (hint ? since_text(state) : QString());
    // No fault leaves the switch and gets the healthy sentence below.
    case FaultKind::None:
        break;
    }
    return QCoreApplication::translate("Health", "応答しています");
}

QString problem_line(const health::Problem& problem) {
    // Both values go into one arg() call, so a "%2" inside a space's name is not taken for a
    // placeholder.
    return QString::fromUtf8("⚠ %1: %2")
        .arg(subject_name(problem.subject), fault(problem.subject, problem.state, true));
}

// Shows the front element as the leading problem and does no sorting, so the caller must pass the
// list with the most severe first. Three problems give the first one's line followed by " ほか 2 件".
QString status_line(const std::vector<health::Problem>& problems) {
    if (problems.empty()) return {};
    QString line = problem_line(problems.front());
    if (problems.size() > 1)
        line += QCoreApplication::translate("Health", " ほか %1 件")
                    .arg(static_cast<qsizetype>(problems.size() - 1));
    return line;
}

QString offline() {
    return QCoreApplication::translate("Health", "オフライン");
}

QString tray_tooltip(const std::vector<health::Problem>& problems, bool is_offline) {
    QStringList lines{QStringLiteral("Kanvio")};
    if (is_offline) lines << offline();
    for (const auto& p : problems)
        lines << problem_line(p);
    return lines.join('\n');
}

QString last_check(const QString& hms) {
    return QCoreApplication::translate("Health", "最終確認: %1").arg(hms);
}

// A row gets the fault without a hint or a space name, hence the empty subject.
QString row_state(const health::State& state) {
    if (state.kind == FaultKind::None) return QCoreApplication::translate("Health", "✓ 応答しています");
    return QString::fromUtf8("⚠ ") + fault({}, state, false);
}

// A notice carries the parts of a state separately. They are put back into a State so that fault()
// words the notification exactly as it words the status line.
NoticeText notice(const health::Notice& n) {
    health::State state;
    state.kind = n.fault;
    state.detail = n.detail;
    state.since = n.since;
    state.until = n.until;
    const QString name = subject_name(n.subject);
    // On recovery the fault in the notice is the one that has ended: it is quoted in the body,
    // without the hint, since there is nothing left to do.
    if (n.kind == health::Notice::Kind::Recovered)
        return {QCoreApplication::translate("Health", "%1: 再び確認できます").arg(name),
                QCoreApplication::translate("Health", "「%1」は解消しました。")
                    .arg(fault(n.subject, state, false))};
    return {QCoreApplication::translate("Health", "%1: 確認できません").arg(name),
            fault(n.subject, state, true)};
}

} // namespace kanvio::ui::health_texts
