#pragma once
// The program's visible texts that are built from parts, and the texts that name an OS
// thing, side by side for Windows and Linux. The Japanese texts are the source texts of
// the translations; the context names the place where a text appears.
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <string>

namespace kanvio::ui::texts {

// A source text that is looked up in the user's language each time it is used: a constant
// made at static initialisation would come before the translation is installed.
struct Text {
    const char* context;
    const char* source;
    operator QString() const { return QCoreApplication::translate(context, source); }
    // UTF-8, for texts made on a worker thread (the lookup is thread-safe).
    operator std::string() const { return QString(*this).toStdString(); }
};

inline constexpr Text ALREADY_RUNNING{
    "Startup",
    QT_TRANSLATE_NOOP("Startup", "すでに起動しています。\nタスクトレイのアイコンから操作してください。")};
inline constexpr Text TITLE_ERROR{"Dialogs", QT_TRANSLATE_NOOP("Dialogs", "エラー")};

inline QString config_unreadable(const QString& file, const QString& error) {
    return QCoreApplication::translate(
               "Startup",
               "設定ファイルを読み込めませんでした。ファイルはそのまま残してあります。\n\n%1\n\n%2")
        .arg(file, error);
}

// The health of a space whose requests fail at the proxy (not found, not reachable, or
// refusing the tunnel): the proxy is named, since the user's browser may use another.
inline QString proxy_failed(const QString& proxy) {
    if (proxy.isEmpty()) return QCoreApplication::translate("Health", "プロキシを経由して接続できません");
    return QCoreApplication::translate("Health", "プロキシ %1 を経由して接続できません").arg(proxy);
}

inline QString store_unusable(const QString& file, const QString& error) {
    return QCoreApplication::translate("Startup", "データファイルを開けませんでした。\n\n%1\n\n%2")
        .arg(file, error);
}

// A text that names an OS thing: the Windows wording and the Linux one side by side.
struct OsText {
    const char* context;
    const char* windows;
    const char* linux;
};
#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif
inline QString os_text(const OsText& t) {
    return QCoreApplication::translate(t.context, ON_WINDOWS ? t.windows : t.linux);
}

// The doorbell's switch in the notification settings, and what it costs.
inline constexpr Text QUICK_NOTIFICATION_SWITCH{
    "Settings", QT_TRANSLATE_NOOP("Settings", "すぐに通知（1分ごとに新着を確認）")};
inline constexpr Text QUICK_NOTIFICATION_HINT{
    "Settings",
    QT_TRANSLATE_NOOP(
        "Settings",
        "※ スペースごとに1分に1回だけ更新の有無を確認し、変化のあったプロジェクトをすぐに確認します")};

// Where the API keys live.
inline constexpr OsText CREDENTIAL_STORE_NAME{
    "Startup", QT_TRANSLATE_NOOP("Startup", "Windows 資格情報マネージャー"),
    QT_TRANSLATE_NOOP("Startup", "Secret Service (GNOME キーリング / KWallet)")};

inline QString credential_store_unreadable(const QString& error) {
    return QCoreApplication::translate(
               "Startup", "APIキーの保存先 (%1) を読み取れませんでした。何も変更せずに終了します。\n"
                          "キーリングが起動してロック解除されているか確認してください。\n\n%2")
        .arg(os_text(CREDENTIAL_STORE_NAME), error);
}

// ---- Settings window ----

inline constexpr OsText AUTOSTART_SWITCH{"Settings",
                                         QT_TRANSLATE_NOOP("Settings", "Windows 起動時に自動起動する"),
                                         QT_TRANSLATE_NOOP("Settings", "ログイン時に自動起動する")};
inline constexpr OsText AUTOSTART_HINT{
    "Settings", QT_TRANSLATE_NOOP("Settings", "※ スタートアップフォルダへのショートカットで登録します"),
    QT_TRANSLATE_NOOP("Settings", "※ 自動起動フォルダ (~/.config/autostart) に登録します")};
inline constexpr OsText RESET_CARD{
    "Reset",
    QT_TRANSLATE_NOOP("Reset", "設定ファイル・DB・スタートアップ登録をすべて削除します\n"
                               "アプリ（exe）を削除する前に実行してください"),
    QT_TRANSLATE_NOOP("Reset", "設定ファイル・DB・スタートアップ登録をすべて削除します\n"
                               "アプリを削除する前に実行してください")};
inline constexpr OsText RESET_DONE{
    "Reset",
    QT_TRANSLATE_NOOP("Reset", "設定をすべて削除しました\nKanvio.exe を削除すればアンインストール完了です"),
    QT_TRANSLATE_NOOP("Reset", "設定をすべて削除しました\nKanvio を削除すればアンインストール完了です")};

inline QString version_line(const QString& version) {
    return QString("Kanvio  v%1").arg(version);
}

// The servers the program talks to, named from the build's host settings.
inline QString endpoints(const QString& primary, const QString& secondary, const QString& version_host) {
    return QCoreApplication::translate(
               "Settings", "このアプリは以下のサーバーとのみ通信します。それ以外への通信は行いません。\n"
                           "  \u2022 *.%1  /  *.%2  \u2014 Backlog API\n"
                           "  \u2022 %3  \u2014 バージョン確認")
        .arg(primary, secondary, version_host);
}

inline QString tip_url(const QString& version_host) {
    return QString("https://%1/app/kanvio/tip/").arg(version_host);
}

inline QString auth_success(qsizetype spaces, qsizetype projects) {
    return QCoreApplication::translate("Workspaces",
                                       "%1組織から%2件を取得しました。\n監視対象を再登録してください。")
        .arg(spaces)
        .arg(projects);
}
inline QString auth_space_not_found(const QString& primary_domain) {
    return QCoreApplication::translate("Workspaces",
                                       "スペース名が見つかりません。\n入力内容を確認してください。\n"
                                       "（例: myorg.%1 \u2192 「myorg」）")
        .arg(primary_domain);
}
inline constexpr Text AUTH_BAD_KEY{
    "Workspaces",
    QT_TRANSLATE_NOOP("Workspaces", "APIキーが無効または権限がありません。\nAPIキーを確認してください。")};
inline constexpr Text AUTH_NO_CONNECTION{
    "Workspaces",
    QT_TRANSLATE_NOOP("Workspaces",
                      "接続エラーが発生しました。\nスペース名とネットワーク接続を確認してください。")};
inline QString auth_failed(const QString& error) {
    return QCoreApplication::translate("Workspaces", "認証に失敗しました。\n%1").arg(error);
}

inline QString autostart_failed(const QString& error) {
    return QCoreApplication::translate("Settings", "スタートアップの設定に失敗しました:\n%1").arg(error);
}

// A project in the selector ("[space] name (KEY)") and in the monitored list, whose parts
// are two spaces apart.
inline QString project_option(const QString& space, const QString& name, const QString& key) {
    return QString("[%1] %2 (%3)").arg(space, name, key);
}
inline QString project_row(const QString& space, const QString& name, const QString& key) {
    return QString("[%1]  %2  (%3)").arg(space, name, key);
}

// The store keeps one monitored project per project key: adding one whose key another
// space's project holds replaces that one, so the window asks first.
inline constexpr Text PROJECT_REPLACE_TITLE{"Projects",
                                            QT_TRANSLATE_NOOP("Projects", "監視プロジェクトの置き換え")};
inline QString project_replace_question(const QString& key, const QString& monitored_space,
                                        const QString& new_space) {
    return QCoreApplication::translate(
               "Projects", "プロジェクトキー %1 はスペース「%2」のプロジェクトとして監視中です。\n"
                           "同じキーのプロジェクトは一つしか監視できません。\n\n"
                           "スペース「%2」の %1 の監視をやめて、スペース「%3」の %1 を監視しますか？")
        .arg(key, monitored_space, new_space);
}

inline QString reset_failures(const QStringList& lines) {
    return lines.join('\n') + QCoreApplication::translate("Reset", "\n\n残りの項目は手動で削除してください");
}

} // namespace kanvio::ui::texts

// ---- Desktop: notifications, tray, update banner ----
namespace kanvio::ui::texts {

inline QString notification_summary(const QString& project_key) {
    return QCoreApplication::translate("Notification", "更新: %1").arg(project_key);
}
// The one action of a popup about an issue.
inline constexpr Text OPEN_IN_BACKLOG{"Notification", QT_TRANSLATE_NOOP("Notification", "Backlogで開く")};
inline QString notification_body(const QString& issue_key, const QString& summary) {
    return QStringLiteral("%1: %2").arg(issue_key, summary);
}
// The one popup for the updates of a pass beyond the first few.
inline QString burst_summary(int count) {
    return QCoreApplication::translate("Notification", "ほか %n 件の更新", nullptr, count);
}
inline constexpr Text BURST_BODY{"Notification",
                                 QT_TRANSLATE_NOOP("Notification", "未読一覧ですべて確認できます")};
inline constexpr Text BURST_ACTION{"Notification", QT_TRANSLATE_NOOP("Notification", "未読一覧を開く")};
// The action of a health notification: the settings, where the space's trouble is shown.
inline constexpr Text HEALTH_ACTION{"Notification", QT_TRANSLATE_NOOP("Notification", "設定を開く")};

inline constexpr Text TRAY_OPEN{"Tray", QT_TRANSLATE_NOOP("Tray", "開く")};
inline constexpr Text TRAY_CHECK_NOW{"Tray", QT_TRANSLATE_NOOP("Tray", "今すぐ確認")};
// Each desktop's own word for leaving a program: "Exit" on Windows, "Quit" elsewhere.
inline QString tray_quit() {
    return ON_WINDOWS ? QCoreApplication::translate("Tray", "終了", "the tray menu's last item, on Windows")
                      : QCoreApplication::translate("Tray", "終了", "the tray menu's last item, on Linux");
}

// Begins and ends with two spaces, which pad the banner's text.
inline QString update_banner(const QString& new_version) {
    return QCoreApplication::translate("UpdateBanner", "  🆕 v%1 が公開されました。クリックして確認する  ")
        .arg(new_version);
}

} // namespace kanvio::ui::texts

// --- Main window: message boxes of the card actions, the pin by key and the CSV export. ---
namespace kanvio::ui::texts {

inline constexpr Text TITLE_INFO{"Dialogs", QT_TRANSLATE_NOOP("Dialogs", "情報")};
inline constexpr Text TITLE_DONE{"Dialogs", QT_TRANSLATE_NOOP("Dialogs", "完了")};
inline constexpr Text NO_ISSUE_KEY{
    "MainWindow", QT_TRANSLATE_NOOP("MainWindow", "課題キー (例: PROJ-123) が含まれていません")};
inline constexpr Text ISSUE_NOT_FOUND{"MainWindow",
                                      QT_TRANSLATE_NOOP("MainWindow", "課題が見つかりませんでした")};

// The pin by key when some space could not be asked: one line per space, with the reason.
inline QString pin_unasked(const QStringList& lines) {
    return QCoreApplication::translate("MainWindow", "課題を確認できませんでした\n\n") + lines.join('\n');
}
inline QString pin_unasked_line(const QString& space, const QString& reason) {
    return QStringLiteral("%1: %2").arg(space, reason);
}
// The reasons (UTF-8; they are made on the lookup's thread).
inline constexpr Text PIN_UNASKED_NETWORK{
    "MainWindow", QT_TRANSLATE_NOOP("MainWindow", "接続できませんでした（ネットワークを確認）")};
inline constexpr Text PIN_UNASKED_RATE_LIMITED{
    "MainWindow",
    QT_TRANSLATE_NOOP("MainWindow", "リクエストが多すぎます（しばらく待ってから再度お試しください）")};
inline constexpr Text PIN_UNASKED_ODD_ANSWER{
    "MainWindow", QT_TRANSLATE_NOOP("MainWindow", "サーバーの応答を読み取れませんでした")};
inline constexpr Text PIN_UNASKED_STORE{
    "MainWindow", QT_TRANSLATE_NOOP("MainWindow", "データファイルに保存できませんでした")};
inline constexpr Text PIN_UNASKED_OTHER{"MainWindow",
                                        QT_TRANSLATE_NOOP("MainWindow", "確認中にエラーが発生しました")};
inline std::string pin_unasked_service_error(int status) {
    return QCoreApplication::translate("MainWindow", "Backlog サーバーのエラーです（HTTP %1）")
        .arg(status)
        .toStdString();
}
inline std::string pin_unasked_status(int status) {
    return QCoreApplication::translate("MainWindow", "サーバーが要求を受け付けませんでした（HTTP %1）")
        .arg(status)
        .toStdString();
}
inline constexpr Text NOTHING_TO_EXPORT{
    "MainWindow", QT_TRANSLATE_NOOP("MainWindow", "エクスポートする未読課題がありません")};

// The save dialog's file type; the pattern in parentheses is what the dialog filters by.
inline QString csv_file_filter() {
    return QCoreApplication::translate("MainWindow", "CSV ファイル (*.csv)");
}

inline QString csv_exported(int n) {
    return QCoreApplication::translate("MainWindow", "%n件をエクスポートし、既読にしました", nullptr, n);
}

inline QString csv_unwritable(const QString& file, const QString& error) {
    return QCoreApplication::translate(
               "MainWindow",
               "CSVファイルを書き込めませんでした。未読の課題はそのまま残っています。\n\n%1\n\n%2")
        .arg(file, error);
}

inline QString config_unsaved(const QString& error) {
    return QCoreApplication::translate("MainWindow", "設定を保存できませんでした。\n\n%1").arg(error);
}

inline QString store_action_failed(const QString& error) {
    return QCoreApplication::translate("MainWindow", "データファイルを更新できませんでした。\n\n%1")
        .arg(error);
}

inline QString list_unreadable(const QString& error) {
    return QCoreApplication::translate("MainWindow", "一覧を読み込めませんでした。\n%1").arg(error);
}

} // namespace kanvio::ui::texts
