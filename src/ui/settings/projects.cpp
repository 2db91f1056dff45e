// The monitored projects card: a selector of the fetched projects not monitored yet, and the
// monitored ones, each with its own notify target. Everything here writes the store at once.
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

#include "core/base/build_settings.hpp"
#include "core/store/db.hpp"
#include "ui/app_facade.hpp"
#include "ui/dialogs.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;
using theme::css;

namespace {

QString text_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

std::optional<std::int64_t> id_of(const Json& object) {
    const auto it = object.find("id");
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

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

std::vector<std::pair<QString, Json>> SettingsWindow::_build_project_options() const {
    std::set<std::int64_t> monitored;
    for (const auto& p : db::get_all_projects())
        monitored.insert(p.id);
    std::vector<std::pair<QString, Json>> options;
    for (const Json& project : _app.settings().all_projects()) {
        if (!project.is_object()) continue;
        const auto id = id_of(project);
        if (id && monitored.count(*id) != 0) continue;
        const QString label = texts::project_option(text_of(project, "space"), text_of(project, "name"),
                                                    text_of(project, "projectKey"));
        // The same label twice keeps the first one's place and the later project.
        auto same =
            std::find_if(options.begin(), options.end(), [&](const auto& o) { return o.first == label; });
        if (same != options.end())
            same->second = project;
        else
            options.emplace_back(label, project);
    }
    return options;
}

void SettingsWindow::_render_project_selector() {
    clear(_project_add_frame);
    _project_select = nullptr;
    _project_options = _build_project_options();
    auto* row = static_cast<QHBoxLayout*>(_project_add_frame->layout());
    while (row->count() > 0)
        delete row->takeAt(0);
    if (_project_options.empty()) {
        const bool fetched = !_app.settings().all_projects().empty();
        auto* note =
            empty_label(fetched ? QCoreApplication::translate("Projects", "全プロジェクト登録済み")
                                : QCoreApplication::translate("Projects", "↑先にAPI認証を完了してください"),
                        _project_add_frame);
        note->setObjectName("project_selector_note");
        row->addWidget(note);
        row->addStretch(1);
        return;
    }
    _project_select = st::combo(st::theme_combo(11, 100), _project_add_frame);
    _project_select->setObjectName("project_select");
    _project_select->setAccessibleName(QCoreApplication::translate("Projects", "追加するプロジェクト"));
    _project_select->setMinimumWidth(100);
    _project_select->setMaximumWidth(QWIDGETSIZE_MAX);
    _project_select->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _project_select->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const auto& [label, project] : _project_options)
        _project_select->addItem(label);
    _project_select->setCurrentIndex(0);
    auto* add = st::button(QCoreApplication::translate("Projects", "追加"),
                           {theme::ACCENT, theme::ACCENT_DARK, theme::ON_ACCENT, std::nullopt, 12, 34, 80},
                           _project_add_frame);
    add->setObjectName("add_project");
    add->setAccessibleName(QCoreApplication::translate("Projects", "プロジェクトを追加"));
    connect(add, &QPushButton::clicked, this, [this] {
        try {
            _add_project();
        } catch (const std::exception&) {
            // A store that cannot even be read stops the handler; the card stays as it was.
        }
    });
    row->addWidget(_project_select, 1);
    row->addSpacing(6);
    row->addWidget(add);
}

void SettingsWindow::_add_project() {
    if (_project_select == nullptr) return;
    const QString chosen = _project_select->currentText();
    const auto it = std::find_if(_project_options.begin(), _project_options.end(),
                                 [&](const auto& o) { return o.first == chosen; });
    if (it == _project_options.end()) return;
    const Json& source = it->second;
    const std::string key = text_of(source, "projectKey").toStdString();
    const std::string space = text_of(source, "space").toStdString();
    for (const auto& monitored : db::get_all_projects()) {
        if (monitored.projectKey != key || monitored.space == space) continue;
        // The store's row for this key belongs to another space: replacing it is the user's call.
        if (!dialogs().ask_yes_no(this, QString(texts::PROJECT_REPLACE_TITLE),
                                  texts::project_replace_question(QString::fromStdString(key),
                                                                  QString::fromStdString(monitored.space),
                                                                  QString::fromStdString(space))))
            return;
        break;
    }
    Json project = Json::object();
    project["id"] = source.value("id", Json(nullptr));
    project["name"] = source.value("name", Json(nullptr));
    project["projectKey"] = source.value("projectKey", Json(nullptr));
    project["space"] = source.value("space", Json(nullptr));
    const auto domain = source.find("domain");
    project["domain"] = service_domain(Workspace{}, domain != source.end() && domain->is_string()
                                                        ? domain->get_ref<const std::string&>()
                                                        : std::string());
    // The global target as the radio buttons last saved it.
    project["notifyTarget"] =
        std::string(notify_target_text(_app.settings().notify_target().value_or(NotifyTarget::All)));
    try {
        db::save_project(project);
    } catch (const std::exception& e) {
        // Nothing was stored: the project is still offered and the list is as it was.
        _tell_unsaved(e.what());
        return;
    }
    _refresh_project_area();
}

void SettingsWindow::_render_projects() {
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
            target->addItem(entry.text());
        st::fit_items(target);
        const auto value = parse_notify_target(p.notifyTarget);
        target->setCurrentText(notify_label(value.value_or(NotifyTarget::All)));
        const std::string project_key = p.projectKey;
        // The label last stored, for going back to it when a choice cannot be stored.
        connect(target, &QComboBox::activated, this,
                [this, target, project_key, saved = target->currentText()]() mutable {
                    if (_set_project_target(project_key, target->currentText())) {
                        saved = target->currentText();
                    } else {
                        const QSignalBlocker quiet(target);
                        target->setCurrentText(saved);
                    }
                });
        layout->addWidget(target);
        layout->addSpacing(4);

        auto* remove = st::button(
            QString::fromUtf8("✖"),
            {theme::CARD, QColor(0xFF, 0xEB, 0xEE), theme::TEXT_MUT, theme::BORDER, 11, 28, 32}, row);
        remove->setObjectName("project_remove");
        remove->setAccessibleName(QCoreApplication::translate("Projects", "%1 の監視をやめる").arg(key));
        remove->setStyleSheet(remove->styleSheet() + "QPushButton { padding: 0; }");
        connect(remove, &QPushButton::clicked, this, [this, project_key] { _delete_project(project_key); });
        layout->addWidget(remove);
        list->addWidget(row);
    }
}

void SettingsWindow::_refresh_project_area() {
    _render_project_selector();
    _render_projects();
}

void SettingsWindow::_delete_project(const std::string& project_key) {
    try {
        db::delete_project(project_key);
    } catch (const std::exception& e) {
        // The deletion was rolled back: the row stays, as the store still holds it.
        _tell_unsaved(e.what());
        return;
    }
    try {
        _refresh_project_area();
    } catch (const std::exception&) {
        // A store that cannot be read now: the card stays as it was until the next rebuild.
    }
}

bool SettingsWindow::_set_project_target(const std::string& project_key, const QString& label) {
    try {
        db::update_project_notify_target(project_key, std::string(notify_target_text(NOTIFY_REVERSE(label))));
    } catch (const std::exception& e) {
        _tell_unsaved(e.what());
        return false;
    }
    return true;
}

} // namespace kanvio::ui
