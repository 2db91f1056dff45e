#pragma once
// The program's visible texts that are built from parts, and the texts that name an OS
// thing, side by side for Windows and Linux.
#include <QString>

namespace kanvio::ui::texts {

inline const QString ALREADY_RUNNING =
    QString::fromUtf8("すでに起動しています。\nタスクトレイのアイコンから操作してください。");
inline const QString TITLE_ERROR = QString::fromUtf8("エラー");

inline QString config_unreadable(const QString& file, const QString& error) {
    return QString::fromUtf8("設定ファイルを読み込めませんでした。ファイルはそのまま残してあります。\n\n%1\n\n%2")
        .arg(file, error);
}

inline QString store_unusable(const QString& file, const QString& error) {
    return QString::fromUtf8("データファイルを開けませんでした。\n\n%1\n\n%2").arg(file, error);
}

} // namespace kanvio::ui::texts
