// The "CSV" button: the unread list to a file of the user's choice, then all of it read.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "core/store/csv.hpp"
#include "ui/dialogs.hpp"
#include "ui/error_texts.hpp"
#include "ui/main_window.hpp"
#include "ui/texts.hpp"

namespace kanvio::ui {

namespace {

// Writes to a temporary file in the same folder and renames it over `path` only once all
// of it is on disk, so a failed write never leaves a file that looks complete.
bool write_whole_file(const QString& path, const std::string& bytes, QString& reason) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        reason = error_texts::file_failure_reason(file.error(), file.errorString());
        return false;
    }
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        reason = error_texts::file_failure_reason(file.error(), file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        reason = error_texts::file_failure_reason(file.error(), file.errorString());
        return false;
    }
    return true;
}

} // namespace

void BacklogApp::_csv_export() {
    const Settings settings = _app.settings();
    // This read fixes what is exported and then marked read, each with the time read here.
    std::vector<db::IssueRecord> rows;
    if (!_guarded([&] { rows = db::get_unread_issues(settings.store_sort_order()); })) return;
    if (rows.empty()) {
        dialogs().info(this, texts::TITLE_INFO, texts::NOTHING_TO_EXPORT);
        return;
    }
    const QString suggested =
        QString("backlog_unread_%1.csv").arg(QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss"));
    QString path = dialogs().save_file_name(this, QString(), suggested, texts::csv_file_filter());
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += ".csv";

    QString reason;
    if (!write_whole_file(path, csv::unread_export(rows, settings.workspaces()), reason)) {
        dialogs().error(this, texts::TITLE_ERROR,
                        texts::csv_unwritable(QDir::toNativeSeparators(path), reason));
        return;
    }
    // All read in one transaction: one write for the whole file, and none if it fails.
    std::vector<db::ReadMark> marks;
    marks.reserve(rows.size());
    for (const auto& r : rows)
        marks.push_back({r.id, r.updated});
    const bool marked = _guarded([&] { db::mark_issues_as_read(marks); });
    _refresh_all();
    if (marked) dialogs().info(this, texts::TITLE_DONE, texts::csv_exported(static_cast<int>(rows.size())));
}

} // namespace kanvio::ui
