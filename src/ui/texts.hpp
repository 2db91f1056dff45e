#pragma once
// The program's visible texts that are built from parts, and the texts that name an OS
// thing, side by side for Windows and Linux.
#include <QString>
#include <QStringList>
#include <string>

namespace kanvio::ui::texts {

inline const QString ALREADY_RUNNING =
    QString::fromUtf8("すでに起動しています。\nタスクトレイのアイコンから操作してください。");
inline const QString TITLE_ERROR = QString::fromUtf8("エラー");

inline QString config_unreadable(const QString& file, const QString& error) {
    return QString::fromUtf8(
               "設定ファイルを読み込めませんでした。ファイルはそのまま残してあります。\n\n%1\n\n%2")
        .arg(file, error);
}

inline QString store_unusable(const QString& file, const QString& error) {
    return QString::fromUtf8("データファイルを開けませんでした。\n\n%1\n\n%2").arg(file, error);
}

// A text that names an OS thing: the Windows wording and the Linux one side by side.
struct OsText {
    const char* windows;
    const char* linux;
};
#ifdef _WIN32
inline constexpr bool ON_WINDOWS = true;
#else
inline constexpr bool ON_WINDOWS = false;
#endif
inline QString os_text(const OsText& t) {
    return QString::fromUtf8(ON_WINDOWS ? t.windows : t.linux);
}

// Where the API keys live.
inline constexpr OsText CREDENTIAL_STORE_NAME{"Windows 資格情報マネージャー",
                                              "Secret Service (GNOME キーリング / KWallet)"};

inline QString credential_store_unreadable(const QString& error) {
    return QString::fromUtf8("APIキーの保存先 (%1) を読み取れませんでした。何も変更せずに終了します。\n"
                             "キーリングが起動してロック解除されているか確認してください。\n\n%2")
        .arg(os_text(CREDENTIAL_STORE_NAME), error);
}

// ---- Settings window ----

inline constexpr OsText AUTOSTART_SWITCH{"Windows 起動時に自動起動する", "ログイン時に自動起動する"};
inline constexpr OsText AUTOSTART_HINT{"※ スタートアップフォルダへのショートカットで登録します",
                                       "※ 自動起動フォルダ (~/.config/autostart) に登録します"};
inline constexpr OsText RESET_CARD{"設定ファイル・DB・スタートアップ登録をすべて削除します\n"
                                   "アプリ（exe）を削除する前に実行してください",
                                   "設定ファイル・DB・スタートアップ登録をすべて削除します\n"
                                   "アプリを削除する前に実行してください"};
inline constexpr OsText RESET_DONE{
    "設定をすべて削除しました\nKanvio.exe を削除すればアンインストール完了です",
    "設定をすべて削除しました\nKanvio を削除すればアンインストール完了です"};

inline QString version_line(const QString& version) {
    return QString("Kanvio  v%1").arg(version);
}

// The servers the program talks to, named from the build's host settings.
inline QString endpoints(const QString& primary, const QString& secondary, const QString& version_host) {
    return QString::fromUtf8("このアプリは以下のサーバーとのみ通信します。それ以外への通信は行いません。\n"
                             "  \u2022 *.%1  /  *.%2  \u2014 Backlog API\n"
                             "  \u2022 %3  \u2014 バージョン確認")
        .arg(primary, secondary, version_host);
}

inline QString tip_url(const QString& version_host) {
    return QString("https://%1/app/kanvio/tip/").arg(version_host);
}

inline QString auth_success(qsizetype spaces, qsizetype projects) {
    return QString::fromUtf8("%1組織から%2件を取得しました。\n監視対象を再登録してください。")
        .arg(spaces)
        .arg(projects);
}
inline QString auth_space_not_found(const QString& primary_domain) {
    return QString::fromUtf8("スペース名が見つかりません。\n入力内容を確認してください。\n"
                             "（例: myorg.%1 \u2192 「myorg」）")
        .arg(primary_domain);
}
inline const QString AUTH_BAD_KEY =
    QString::fromUtf8("APIキーが無効または権限がありません。\nAPIキーを確認してください。");
inline const QString AUTH_NO_CONNECTION =
    QString::fromUtf8("接続エラーが発生しました。\nスペース名とネットワーク接続を確認してください。");
inline QString auth_failed(const QString& error) {
    return QString::fromUtf8("認証に失敗しました。\n%1").arg(error);
}

inline QString autostart_failed(const QString& error) {
    return QString::fromUtf8("スタートアップの設定に失敗しました:\n%1").arg(error);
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
inline const char* const PROJECT_REPLACE_TITLE = "監視プロジェクトの置き換え";
inline QString project_replace_question(const QString& key, const QString& monitored_space,
                                        const QString& new_space) {
    return QString::fromUtf8("プロジェクトキー %1 はスペース「%2」のプロジェクトとして監視中です。\n"
                             "同じキーのプロジェクトは一つしか監視できません。\n\n"
                             "スペース「%2」の %1 の監視をやめて、スペース「%3」の %1 を監視しますか？")
        .arg(key, monitored_space, new_space);
}

inline QString reset_failures(const QStringList& lines) {
    return lines.join('\n') + QString::fromUtf8("\n\n残りの項目は手動で削除してください");
}

} // namespace kanvio::ui::texts

// ---- Desktop: notifications, tray, update banner ----
namespace kanvio::ui::texts {

inline QString notification_summary(const QString& project_key) {
    return QString::fromUtf8("更新: %1").arg(project_key);
}
inline QString notification_body(const QString& issue_key, const QString& summary) {
    return QStringLiteral("%1: %2").arg(issue_key, summary);
}
// The one popup for the updates of a pass beyond the first few.
inline QString burst_summary(int count) {
    return QString::fromUtf8("ほか %1 件の更新").arg(count);
}
inline const QString BURST_BODY = QString::fromUtf8("未読一覧ですべて確認できます");
inline const QString BURST_ACTION = QString::fromUtf8("未読一覧を開く");

inline const QString TRAY_OPEN = QString::fromUtf8("開く");
inline const QString TRAY_CHECK_NOW = QString::fromUtf8("今すぐ確認");
inline const QString TRAY_QUIT = QString::fromUtf8("終了");

// Begins and ends with two spaces, which pad the banner's text.
inline QString update_banner(const QString& new_version) {
    return QString::fromUtf8("  🆕 v%1 が公開されました。クリックして確認する  ").arg(new_version);
}

} // namespace kanvio::ui::texts

// --- Main window: message boxes of the card actions, the pin by key and the CSV export. ---
namespace kanvio::ui::texts {

inline const QString TITLE_INFO = QString::fromUtf8("情報");
inline const QString TITLE_DONE = QString::fromUtf8("完了");
inline const QString NO_ISSUE_KEY = QString::fromUtf8("課題キー (例: PROJ-123) が含まれていません");
inline const QString ISSUE_NOT_FOUND = QString::fromUtf8("課題が見つかりませんでした");

// The pin by key when some space could not be asked: one line per space, with the reason.
inline QString pin_unasked(const QStringList& lines) {
    return QString::fromUtf8("課題を確認できませんでした\n\n") + lines.join('\n');
}
inline QString pin_unasked_line(const QString& space, const QString& reason) {
    return QString::fromUtf8("%1: %2").arg(space, reason);
}
// The reasons (UTF-8; they are made on the lookup's thread).
inline constexpr const char* PIN_UNASKED_NETWORK = "接続できませんでした（ネットワークを確認）";
inline constexpr const char* PIN_UNASKED_RATE_LIMITED =
    "リクエストが多すぎます（しばらく待ってから再度お試しください）";
inline constexpr const char* PIN_UNASKED_ODD_ANSWER = "サーバーの応答を読み取れませんでした";
inline constexpr const char* PIN_UNASKED_STORE = "データファイルに保存できませんでした";
inline constexpr const char* PIN_UNASKED_OTHER = "確認中にエラーが発生しました";
inline std::string pin_unasked_service_error(int status) {
    return "Backlog サーバーのエラーです（HTTP " + std::to_string(status) + "）";
}
inline std::string pin_unasked_status(int status) {
    return "サーバーが要求を受け付けませんでした（HTTP " + std::to_string(status) + "）";
}
inline const QString NOTHING_TO_EXPORT = QString::fromUtf8("エクスポートする未読課題がありません");

inline QString csv_exported(int n) {
    return QString::fromUtf8("%1件をエクスポートし、既読にしました").arg(n);
}

inline QString csv_unwritable(const QString& file, const QString& error) {
    return QString::fromUtf8(
               "CSVファイルを書き込めませんでした。未読の課題はそのまま残っています。\n\n%1\n\n%2")
        .arg(file, error);
}

inline QString config_unsaved(const QString& error) {
    return QString::fromUtf8("設定を保存できませんでした。\n\n%1").arg(error);
}

inline QString store_action_failed(const QString& error) {
    return QString::fromUtf8("データファイルを更新できませんでした。\n\n%1").arg(error);
}

inline QString list_unreadable(const QString& error) {
    return QString::fromUtf8("一覧を読み込めませんでした。\n%1").arg(error);
}

} // namespace kanvio::ui::texts
