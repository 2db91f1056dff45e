#include "ui/error_texts.hpp"

#include <QCoreApplication>

#include "core/base/error.hpp"
#include "core/base/log.hpp"

namespace kanvio::ui::error_texts {

QString failure_reason(const std::exception& e) {
    log::Channel("ui").warning(std::string("Shown to the user as a failure: ") + e.what());
    const auto* error = dynamic_cast<const Error*>(&e);
    if (error == nullptr) return QCoreApplication::translate("Errors", "予期しないエラーが発生しました");
    switch (error->category()) {
    case ErrorCategory::Store:
        return QCoreApplication::translate("Errors", "データファイルを読み書きできませんでした");
    case ErrorCategory::HttpStatus:
        return QCoreApplication::translate("Errors", "サーバーがエラーを返しました");
    case ErrorCategory::Network:
        return QCoreApplication::translate("Errors", "接続できませんでした（ネットワークを確認）");
    case ErrorCategory::Proxy:
        return QCoreApplication::translate("Errors", "プロキシを経由して接続できませんでした");
    case ErrorCategory::Decode:
        return QCoreApplication::translate("Errors", "サーバーの応答を読み取れませんでした");
    case ErrorCategory::ConfigFile:
        return QCoreApplication::translate("Errors", "設定ファイルを読み書きできませんでした");
    case ErrorCategory::CredentialStore:
        return QCoreApplication::translate("Errors", "APIキーの保存先を利用できませんでした");
    case ErrorCategory::KeyUnreadable:
        return QCoreApplication::translate("Errors", "APIキーの保存先がロックされています");
    case ErrorCategory::Input:
        return QCoreApplication::translate("Errors", "入力内容を受け付けられませんでした");
    case ErrorCategory::Stopped:
        return QCoreApplication::translate("Errors", "中断されました");
    case ErrorCategory::System:
        return QCoreApplication::translate("Errors", "ファイルまたはフォルダを操作できませんでした");
    }
    return QCoreApplication::translate("Errors", "予期しないエラーが発生しました");
}

QString file_failure_reason(QFileDevice::FileError error, const QString& detail) {
    log::Channel("ui").warning("Shown to the user as a file failure: " + detail.toStdString());
    switch (error) {
    case QFileDevice::OpenError:
    case QFileDevice::PermissionsError:
        return QCoreApplication::translate("Errors", "ファイルを開けませんでした（保存先と権限を確認）");
    case QFileDevice::ResourceError:
        return QCoreApplication::translate("Errors", "ディスクの空きが足りません");
    case QFileDevice::WriteError:
    case QFileDevice::RenameError:
        return QCoreApplication::translate("Errors", "ファイルに書き込めませんでした");
    default:
        return QCoreApplication::translate("Errors", "ファイルを保存できませんでした");
    }
}

} // namespace kanvio::ui::error_texts
