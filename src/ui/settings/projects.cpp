#include "ui/settings/projects.hpp"

#include <QComboBox>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <set>

#include "core/store/db.hpp"
#include "ui/app_facade.hpp"
#include "ui/dialogs.hpp"
#include "ui/settings/notifications.hpp"
#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;
using theme::css;

namespace {

void clear(QWidget* frame) {
    // Later, not now: this may run inside the click of a button in the frame.
    for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

QLabel* empty_label(const QString& text, QWidget* parent) {
    return st::label(text, 11, theme::GRAY, parent);
}

// A read-only project name. Its horizontal scroll bar shows below it only while the name
// does not fit, and scrolls the name sideways.
QScrollArea* name_field(const QString& text, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName("project_name");
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(true);
    // The viewport only: a rule reaching the scroll bar would restyle it.
    area->setStyleSheet(QString("QScrollArea { background: %1; border: none; }").arg(css(theme::CARD)));
    area->viewport()->setStyleSheet(QString("background: %1;").arg(css(theme::CARD)));
    auto* name = new QLabel(text);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName("project_name_text");
    name->setFont(theme::F(11));
    name->setAccessibleName(text);
    name->setStyleSheet(QString("QLabel { color: %1; background: %2; padding: 3px 0; }")
                            .arg(css(theme::TEXT_SEC), css(theme::CARD)));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    name->setCursor(Qt::ArrowCursor);
    area->setWidget(name);
    area->setMinimumWidth(60);
    const int line = name->sizeHint().height();
    area->setFixedHeight(line);
    QScrollBar* bar = area->horizontalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, area, [area, bar, line](int, int max) {
        area->setFixedHeight(line + (max > 0 ? bar->sizeHint().height() : 0));
    });
    return area;
}

} // namespace

ProjectsCard::ProjectsCard(AppFacade& app, QWidget* parent) : SettingsCard(parent), _app(app) {
    _add_frame = new QWidget(this);
    _add_frame->setObjectName("project_add_frame");
    new QHBoxLayout(_add_frame);
    _add_frame->layout()->setContentsMargins(0, 0, 0, 0);
    _registered_frame = new QWidget(this);
    _registered_frame->setObjectName("registered_frame");
    new QVBoxLayout(_registered_frame);
    _registered_frame->layout()->setContentsMargins(0, 0, 0, 0);
    _registered_frame->layout()->setSpacing(4);
    body()->addWidget(_add_frame);
    body()->addSpacing(8);
    body()->addWidget(_registered_frame);
    refresh();
}

void ProjectsCard::refresh() {
    try {
        _refresh();
    } catch (const std::exception&) {
        // A store that cannot be read leaves the card as it was; the rest of the window works.
    }
}

void ProjectsCard::_refresh() {
    _render_selector();
    _render_projects();
}

void ProjectsCard::_render_selector() {
    clear(_add_frame);
    _select = nullptr;
    std::set<std::int64_t> monitored;
    for (const auto& p : db::get_all_projects())
        monitored.insert(p.id);
    const Json listed = _app.settings().all_projects();
    _offered = projects_to_offer(listed, monitored);
    auto* row = static_cast<QHBoxLayout*>(_add_frame->layout());
    while (row->count() > 0)
        delete row->takeAt(0);
    if (_offered.empty()) {
        const bool fetched = !listed.empty();
        auto* note =
            empty_label(fetched ? QCoreApplication::translate("Projects", "全プロジェクト登録済み")
                                : QCoreApplication::translate("Projects", "↑先にAPI認証を完了してください"),
                        _add_frame);
        note->setObjectName("project_selector_note");
        row->addWidget(note);
        row->addStretch(1);
        return;
    }
    _select = st::combo(st::theme_combo(11, 100), _add_frame);
    _select->setObjectName("project_select");
    _select->setAccessibleName(QCoreApplication::translate("Projects", "追加するプロジェクト"));
    _select->setMinimumWidth(100);
    _select->setMaximumWidth(QWIDGETSIZE_MAX);
    _select->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (std::size_t i = 0; i < _offered.size(); ++i) {
        const OfferedProject& p = _offered[i];
        _select->addItem(texts::project_option(QString::fromStdString(p.space),
                                               QString::fromStdString(p.name),
                                               QString::fromStdString(p.project_key)),
                         QVariant::fromValue(static_cast<qulonglong>(i)));
    }
    _select->setCurrentIndex(0);
    auto* add = st::button(QCoreApplication::translate("Projects", "追加"),
                           {theme::ACCENT, theme::ACCENT_DARK, theme::ON_ACCENT, std::nullopt, 12, 34, 80},
                           _add_frame);
    add->setObjectName("add_project");
    add->setAccessibleName(QCoreApplication::translate("Projects", "プロジェクトを追加"));
    connect(add, &QPushButton::clicked, this, [this] {
        try {
            _add_project();
        } catch (const std::exception&) {
            // A store that cannot even be read stops the handler; the card stays as it was.
        }
    });
    row->addWidget(_select, 1);
    row->addSpacing(6);
    row->addWidget(add);
}

void ProjectsCard::_add_project() {
    if (_select == nullptr || _select->currentIndex() < 0) return;
    const auto index = _select->currentData().toULongLong();
    if (index >= _offered.size()) return;
    const OfferedProject chosen = _offered[index];
    for (const auto& monitored : db::get_all_projects()) {
        if (monitored.projectKey != chosen.project_key || monitored.space == chosen.space) continue;
        // The store's row for this key belongs to another space: replacing it is the user's call.
        if (!dialogs().ask_yes_no(window(), QString(texts::PROJECT_REPLACE_TITLE),
                                  texts::project_replace_question(QString::fromStdString(chosen.project_key),
                                                                  QString::fromStdString(monitored.space),
                                                                  QString::fromStdString(chosen.space))))
            return;
        break;
    }
    // The global target as the radio buttons last saved it.
    Json project = monitored_project(chosen, _app.settings().notify_target().value_or(NotifyTarget::All));
    try {
        db::save_project(project);
    } catch (const std::exception& e) {
        // Nothing was stored: the project is still offered and the list is as it was.
        tell_unsaved(this, e);
        return;
    }
    _refresh();
}

void ProjectsCard::_render_projects() {
    clear(_registered_frame);
    auto* list = static_cast<QVBoxLayout*>(_registered_frame->layout());
    while (list->count() > 0)
        delete list->takeAt(0);
    const auto projects = db::get_all_projects();
    if (projects.empty()) {
        auto* none =
            empty_label(QCoreApplication::translate("Projects", "設定されていません"), _registered_frame);
        none->setObjectName("projects_empty");
        list->addWidget(none, 0, Qt::AlignLeft);
        return;
    }
    for (const auto& p : projects) {
        const QString key = QString::fromStdString(p.projectKey);
        auto* row = new QWidget(_registered_frame);
        row->setObjectName("project_row");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);

        layout->addWidget(name_field(texts::project_row(QString::fromStdString(p.space),
                                                        QString::fromStdString(p.name), key),
                                     row),
                          1);
        layout->addSpacing(4);

        auto* target = st::combo(st::theme_combo(11, 120), row);
        target->setObjectName("project_target");
        target->setAccessibleName(QCoreApplication::translate("Projects", "%1 の通知対象").arg(key));
        for (const auto& entry : NOTIFY_LABELS)
            target->addItem(entry.text(), static_cast<int>(entry.value));
        st::fit_items(target);
        const auto value = parse_notify_target(p.notifyTarget).value_or(NotifyTarget::All);
        target->setCurrentIndex(target->findData(static_cast<int>(value)));
        const std::string project_key = p.projectKey;
        // The choice last stored, for going back to it when a choice cannot be stored.
        connect(target, &QComboBox::activated, this,
                [this, target, project_key, saved = target->currentIndex()](int chosen) mutable {
                    if (_set_project_target(project_key,
                                            static_cast<NotifyTarget>(target->itemData(chosen).toInt()))) {
                        saved = chosen;
                    } else {
                        const QSignalBlocker quiet(target);
                        target->setCurrentIndex(saved);
                    }
                });
        layout->addWidget(target);
        layout->addSpacing(4);

        auto* remove =
            st::button(QString::fromUtf8("✖"),
                       {theme::CARD, theme::DANGER_FACE, theme::TEXT_MUT, theme::BORDER, 11, 28, 32}, row);
        remove->setObjectName("project_remove");
        remove->setAccessibleName(QCoreApplication::translate("Projects", "%1 の監視をやめる").arg(key));
        remove->setStyleSheet(remove->styleSheet() + "QPushButton { padding: 0; }");
        connect(remove, &QPushButton::clicked, this, [this, project_key] { _delete_project(project_key); });
        layout->addWidget(remove);
        list->addWidget(row);
    }
}

void ProjectsCard::_delete_project(const std::string& project_key) {
    try {
        db::delete_project(project_key);
    } catch (const std::exception& e) {
        // The deletion was rolled back: the row stays, as the store still holds it.
        tell_unsaved(this, e);
        return;
    }
    refresh();
}

bool ProjectsCard::_set_project_target(const std::string& project_key, NotifyTarget target) {
    try {
        db::update_project_notify_target(project_key, std::string(notify_target_text(target)));
    } catch (const std::exception& e) {
        tell_unsaved(this, e);
        return false;
    }
    return true;
}

} // namespace kanvio::ui
