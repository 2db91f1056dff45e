// The workspaces card: one row per space, row removal, and the authentication that finds
// each space's domain and user and fetches the projects of all of them.
#include "ui/settings/workspaces.hpp"

#include <QCoreApplication>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <map>

#include "core/base/build_settings.hpp"
#include "core/base/error.hpp"
#include "core/base/threads.hpp"
#include "core/service/api.hpp"
#include "core/store/db.hpp"
#include "ui/app_facade.hpp"
#include "ui/dialogs.hpp"
#include "ui/health_view.hpp"
#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;
using namespace std::chrono_literals;

namespace {

const char* const AUTH_IDLE = QT_TRANSLATE_NOOP("Workspaces", "全組織を認証してプロジェクト一覧を取得");
const char* const AUTH_RUNNING = QT_TRANSLATE_NOOP("Workspaces", "認証中...");
constexpr auto PACING = 500ms;

void pace() {
    if (sleep_or_stop(PACING)) throw Stopped();
}

bool complete(const Workspace& w) {
    return !w.space.empty() && !w.apiKey.empty();
}

// A row whose key the keyring has not given yet: it is saved as it is, so its stored key
// stays, but it cannot be checked.
bool key_pending(const Workspace& w) {
    return !w.space.empty() && w.apiKey.empty() && w.key_unreadable;
}

} // namespace

AuthOutcome authenticate(const std::vector<std::pair<std::string, std::string>>& credentials) {
    AuthOutcome out;
    try {
        for (std::size_t i = 0; i < credentials.size(); ++i) {
            out.failed_at = i;
            const auto& [space, api_key] = credentials[i];
            if (i > 0) pace();
            const auto [domain, user] = api::detect_domain(space, api_key);
            const auto id = user.is_object() ? user.find("id") : user.end();
            if (!user.is_object() || id == user.end() || !id->is_number_integer())
                throw Error(ErrorCategory::Decode, "The user of space " + space + " has no id");
            out.found.push_back({domain, id->get<std::int64_t>()});
            pace();
            const Json projects = api::get_projects(space, api_key, domain);
            if (!projects.is_array())
                throw Error(ErrorCategory::Decode, "The project list of space " + space + " is not a list");
            for (Json project : projects) {
                if (!project.is_object())
                    throw Error(ErrorCategory::Decode,
                                "The project list of space " + space + " holds a non-object");
                project["space"] = space;
                project["domain"] = domain;
                out.projects.push_back(std::move(project));
            }
        }
    } catch (const HttpStatusError& e) {
        out.failed = true;
        out.status = e.status();
        out.description = e.what();
        out.category = e.category();
    } catch (const Error& e) {
        out.failed = true;
        out.description = e.what();
        out.category = e.category();
    } catch (const std::exception& e) {
        out.failed = true;
        out.description = e.what();
    }
    return out;
}

QString auth_error_message(std::optional<int> status, const std::string& description) {
    const QString text = QString::fromStdString(description);
    const QString not_found = texts::auth_space_not_found(QString::fromUtf8(PRIMARY_DOMAIN));
    if (status) {
        if (*status == 404) return not_found;
        if (*status == 401 || *status == 403) return texts::AUTH_BAD_KEY;
        return texts::auth_failed(text);
    }
    if (text.contains("404")) return not_found;
    if (text.contains("401") || text.contains("403")) return texts::AUTH_BAD_KEY;
    if (text.isEmpty()) return texts::AUTH_NO_CONNECTION;
    return texts::auth_failed(text);
}

void SettingsWindow::_build_workspaces_card(QVBoxLayout* card) {
    QWidget* parent = card->parentWidget();
    connect(&_app.health(), &HealthView::changed, this, &SettingsWindow::_show_workspace_states);
    auto* heads = new QWidget(parent);
    auto* head_row = new QHBoxLayout(heads);
    head_row->setContentsMargins(0, 0, 0, 0);
    head_row->setSpacing(0);
    auto* space_head =
        st::label(QCoreApplication::translate("Workspaces", "スペース名"), 11, theme::TEXT_MUT, heads);
    space_head->setFixedWidth(160);
    head_row->addWidget(space_head);
    head_row->addSpacing(4);
    head_row->addWidget(
        st::label(QCoreApplication::translate("Workspaces", "APIキー"), 11, theme::TEXT_MUT, heads));
    head_row->addStretch(1);
    card->addWidget(heads);
    card->addSpacing(4);

    auto* rows = new QWidget(parent);
    rows->setObjectName("ws_container");
    _ws_container = new QVBoxLayout(rows);
    _ws_container->setContentsMargins(0, 0, 0, 0);
    _ws_container->setSpacing(4);
    card->addWidget(rows);
    card->addSpacing(8);
    _render_workspaces();

    auto* add = st::button(QCoreApplication::translate("Workspaces", "＋ ワークスペースを追加"),
                           {theme::CARD, theme::CARD_HOVER, theme::TEXT_SEC, theme::BORDER, 12, 34}, parent);
    add->setObjectName("add_workspace");
    connect(add, &QPushButton::clicked, this, &SettingsWindow::_add_workspace);
    card->addWidget(add, 0, Qt::AlignLeft);
    card->addSpacing(8);

    _auth_btn =
        st::button(QCoreApplication::translate("Workspaces", AUTH_IDLE),
                   {theme::ACCENT, theme::ACCENT_DARK, theme::ON_ACCENT, std::nullopt, 12, 36}, parent);
    _auth_btn->setObjectName("auth_btn");
    connect(_auth_btn, &QPushButton::clicked, this, &SettingsWindow::_auth);
    card->addWidget(_auth_btn);
}

void SettingsWindow::_build_endpoints_card(QVBoxLayout* card) {
    QWidget* parent = card->parentWidget();
    card->addWidget(st::label(QCoreApplication::translate("Workspaces", "🔒  通信先について"), 11,
                              theme::TEXT_SEC, parent),
                    0, Qt::AlignLeft);
    card->addSpacing(4);
    auto* hosts =
        st::label(texts::endpoints(QString::fromUtf8(PRIMARY_DOMAIN), QString::fromUtf8(SECONDARY_DOMAIN),
                                   QString::fromUtf8(VERSION_HOST)),
                  11, theme::TEXT_MUT, parent);
    hosts->setObjectName("endpoints");
    card->addWidget(hosts, 0, Qt::AlignLeft);
}

void SettingsWindow::_render_workspaces() {
    for (const WorkspaceRow& r : _rows) {
        // Later, not now: this may run inside the click of a button in that very row.
        r.row->hide();
        r.row->setParent(nullptr);
        r.row->deleteLater();
    }
    _rows.clear();
    QWidget* container = _ws_container->parentWidget();
    for (std::size_t i = 0; i < _workspaces.size(); ++i) {
        const Workspace& w = *_workspaces[i];
        const QString n = QString::number(i + 1);
        auto* row = new QWidget(container);
        row->setObjectName("workspace_row");
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* layout = new QHBoxLayout();
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        column->addLayout(layout);
        // The space's last known state, under its entries; hidden until a pass or an
        // authentication has reported one.
        auto* state = st::label({}, 10, theme::TEXT_MUT, row);
        state->setObjectName("workspace_state");
        state->hide();
        column->addWidget(state);

        auto* space = st::entry(QCoreApplication::translate("Workspaces", "例: myorg"), 160, row);
        space->setObjectName("workspace_space");
        space->setAccessibleName(QCoreApplication::translate("Workspaces", "スペース名 %1").arg(n));
        space->setText(QString::fromStdString(w.space));
        auto* key = st::entry("xxxxxxxxxxxxxxxx", 210, row);
        key->setObjectName("workspace_api_key");
        key->setAccessibleName(QCoreApplication::translate("Workspaces", "APIキー %1").arg(n));
        key->setEchoMode(QLineEdit::Password);
        key->setText(QString::fromStdString(w.apiKey));
        auto* remove = st::button(
            QString::fromUtf8("✖"),
            {theme::CARD, QColor(0xFF, 0xEB, 0xEE), theme::TEXT_MUT, theme::BORDER, 11, 28, 32}, row);
        remove->setObjectName("workspace_remove");
        remove->setAccessibleName(
            QCoreApplication::translate("Workspaces", "ワークスペース %1 を削除").arg(n));
        remove->setStyleSheet(remove->styleSheet() + "QPushButton { padding: 0; }");
        connect(remove, &QPushButton::clicked, this, [this, i] { _remove_workspace(i); });

        layout->addWidget(space);
        layout->addWidget(key);
        layout->addWidget(remove);
        layout->addStretch(1);
        _ws_container->addWidget(row);
        _rows.push_back({row, space, key, state});
    }
    _show_workspace_states();
}

void SettingsWindow::_collect_workspace_entries() {
    // A row keeps the user id found for its space, and a key still to be read while its
    // key field stays empty; everything else comes from the row.
    std::map<std::string, const Workspace*> earlier;
    for (const auto& w : _workspaces)
        earlier[w->space] = w.get();
    std::vector<std::shared_ptr<Workspace>> collected;
    for (const WorkspaceRow& r : _rows) {
        auto w = std::make_shared<Workspace>();
        w->space = r.space->text().trimmed().toStdString();
        w->apiKey = r.api_key->text().trimmed().toStdString();
        if (const auto it = earlier.find(w->space); it != earlier.end()) {
            w->userId = it->second->userId;
            w->key_unreadable = w->apiKey.empty() && it->second->key_unreadable;
        }
        collected.push_back(std::move(w));
    }
    _workspaces = std::move(collected);
}

void SettingsWindow::_add_workspace() {
    _collect_workspace_entries();
    _workspaces.push_back(std::make_shared<Workspace>());
    _render_workspaces();
    _rows.back().space->setFocus();
}

void SettingsWindow::_remove_workspace(std::size_t index) {
    _collect_workspace_entries();
    const auto rows_before = _workspaces;
    if (index < _workspaces.size())
        _workspaces.erase(_workspaces.begin() + static_cast<std::ptrdiff_t>(index));
    _render_workspaces();
    std::vector<Workspace> kept;
    for (const auto& w : _workspaces)
        if (complete(*w) || key_pending(*w)) kept.push_back(*w);
    try {
        _app.edit([&kept](Settings& s) { s.set_workspaces(kept); });
    } catch (const std::exception& e) {
        // The file stays the last whole one, and the row comes back, as the file holds it.
        _workspaces = rows_before;
        _render_workspaces();
        _tell_unsaved(e.what());
        return;
    }
}

void SettingsWindow::_set_auth_running(bool running) {
    _auth_btn->setEnabled(!running);
    _auth_btn->setText(QCoreApplication::translate("Workspaces", running ? AUTH_RUNNING : AUTH_IDLE));
    _auth_btn->setAccessibleName(_auth_btn->text());
}

void SettingsWindow::_auth() {
    _collect_workspace_entries();
    auto job = std::make_shared<AuthJob>();
    job->window = this;
    std::vector<std::pair<std::string, std::string>> credentials;
    for (const auto& w : _workspaces) {
        if (complete(*w)) {
            job->checked.push_back(job->records.size());
            credentials.emplace_back(w->space, w->apiKey);
        } else if (!key_pending(*w)) {
            continue;
        }
        job->records.push_back(w);
    }
    if (credentials.empty()) {
        dialogs().error(this, texts::TITLE_ERROR,
                        QCoreApplication::translate("Workspaces", "スペース名とAPIキーを入力してください"));
        return;
    }
    _set_auth_running(true);
    _auth_job = job;
    // The controller receives the result, not the window: the run completes and saves even
    // when the window has been closed meanwhile. Quitting stops it.
    std::vector<std::string> spaces;
    for (const auto& [space, key] : credentials)
        spaces.push_back(space);
    AppFacade& app = _app;
    _app.run_worker<AuthOutcome>(
        "KanvioAuth", &_app, [credentials](std::stop_token) { return authenticate(credentials); },
        [&app, job, spaces](AuthOutcome outcome) {
            if (!job->cancelled) report_auth_health(app.health(), spaces, outcome);
            _finish_auth(app, job, std::move(outcome));
        });
}

void SettingsWindow::_finish_auth(AppFacade& app, const std::shared_ptr<AuthJob>& job, AuthOutcome outcome) {
    if (job->cancelled) return;
    // The records handled keep what was found for them, also after a later failure.
    for (std::size_t i = 0; i < outcome.found.size() && i < job->checked.size(); ++i) {
        Workspace& record = *job->records[job->checked[i]];
        record.domain = outcome.found[i].domain;
        record.userId = outcome.found[i].userId;
    }
    std::optional<QString> error;
    if (outcome.failed) {
        error = auth_error_message(outcome.status, outcome.description);
    } else {
        // Applied to the configuration as it is now, on the UI thread: what the user changed
        // while the run went on (the monitoring switch, the other settings) stays.
        std::vector<Workspace> saved;
        for (const auto& r : job->records)
            saved.push_back(*r);
        try {
            app.apply_authentication(saved, outcome.projects);
        } catch (const std::exception& e) {
            error = auth_error_message(std::nullopt, e.what());
        }
    }

    // A window that was closed meanwhile is left alone; the configuration is saved anyway.
    const auto open = [&job] { return job->window && job->window->isVisible(); };
    if (error) {
        if (open())
            dialogs().error(job->window, QCoreApplication::translate("Workspaces", "認証エラー"), *error);
    } else {
        if (open())
            dialogs().info(job->window, QCoreApplication::translate("Workspaces", "認証成功"),
                           texts::auth_success(static_cast<qsizetype>(job->checked.size()),
                                               static_cast<qsizetype>(outcome.projects.size())));
        if (job->window) {
            try {
                job->window->_refresh_project_area();
            } catch (const std::exception&) {
                // A store that cannot be read leaves the card as it was.
            }
        }
    }
    if (job->window) {
        job->window->_set_auth_running(false);
        if (job->window->_auth_job == job) job->window->_auth_job.reset();
    }
}

} // namespace kanvio::ui
