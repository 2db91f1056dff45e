// The workspaces card: its rows, one per space, added and removed by the user, and the
// authentication of all of them.
#include "ui/settings/workspaces.hpp"

#include <QCoreApplication>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <map>

#include "core/base/build_settings.hpp"
#include "core/base/log.hpp"
#include "core/config/settings.hpp"
#include "ui/app_facade.hpp"
#include "ui/dialogs.hpp"
#include "ui/error_texts.hpp"
#include "ui/health_texts.hpp"
#include "ui/health_view.hpp"
#include "ui/settings/style.hpp"
#include "ui/texts.hpp"
#include "ui/theme.hpp"

namespace kanvio::ui {

namespace st = settings_style;

namespace {

const char* const AUTH_IDLE = QT_TRANSLATE_NOOP("Workspaces", "全組織を認証してプロジェクト一覧を取得");
const char* const AUTH_RUNNING = QT_TRANSLATE_NOOP("Workspaces", "認証中...");

bool complete(const Workspace& w) {
    return !w.space.empty() && !w.apiKey.empty();
}

// A row whose key the keyring has not given yet: it is saved as it is, so its stored key
// stays, but it cannot be checked.
bool key_pending(const Workspace& w) {
    return !w.space.empty() && w.apiKey.empty() && w.key_unreadable;
}

} // namespace

WorkspacesCard::WorkspacesCard(AppFacade& app, QWidget* parent) : SettingsCard(parent), _app(app) {
    for (const Workspace& w : _app.settings().workspaces())
        _workspaces.push_back(std::make_shared<Workspace>(w));
    if (_workspaces.empty()) _workspaces.push_back(std::make_shared<Workspace>());

    connect(&_app.health(), &HealthView::changed, this, &WorkspacesCard::_show_states);
    auto* heads = new QWidget(this);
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
    body()->addWidget(heads);
    body()->addSpacing(4);

    auto* rows = new QWidget(this);
    rows->setObjectName("ws_container");
    _container = new QVBoxLayout(rows);
    _container->setContentsMargins(0, 0, 0, 0);
    _container->setSpacing(4);
    body()->addWidget(rows);
    body()->addSpacing(8);
    _render_rows();

    auto* add = st::button(QCoreApplication::translate("Workspaces", "＋ ワークスペースを追加"),
                           {theme::CARD, theme::CARD_HOVER, theme::TEXT_SEC, theme::BORDER, 12, 34}, this);
    add->setObjectName("add_workspace");
    connect(add, &QPushButton::clicked, this, &WorkspacesCard::_add_workspace);
    body()->addWidget(add, 0, Qt::AlignLeft);
    body()->addSpacing(8);

    _auth_btn = st::button(QCoreApplication::translate("Workspaces", AUTH_IDLE),
                           {theme::ACCENT, theme::ACCENT_DARK, theme::ON_ACCENT, std::nullopt, 12, 36}, this);
    _auth_btn->setObjectName("auth_btn");
    connect(_auth_btn, &QPushButton::clicked, this, &WorkspacesCard::_auth);
    body()->addWidget(_auth_btn);
}

WorkspacesCard::~WorkspacesCard() = default;

void WorkspacesCard::_render_rows() {
    for (const Row& r : _rows) {
        // Later, not now: this may run inside the click of a button in that very row.
        r.row->hide();
        r.row->setParent(nullptr);
        r.row->deleteLater();
    }
    _rows.clear();
    QWidget* container = _container->parentWidget();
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
        auto* remove =
            st::button(QString::fromUtf8("✖"),
                       {theme::CARD, theme::DANGER_FACE, theme::TEXT_MUT, theme::BORDER, 11, 28, 32}, row);
        remove->setObjectName("workspace_remove");
        remove->setAccessibleName(
            QCoreApplication::translate("Workspaces", "ワークスペース %1 を削除").arg(n));
        remove->setStyleSheet(remove->styleSheet() + "QPushButton { padding: 0; }");
        connect(remove, &QPushButton::clicked, this, [this, i] { _remove_workspace(i); });

        layout->addWidget(space);
        layout->addWidget(key);
        layout->addWidget(remove);
        layout->addStretch(1);
        _container->addWidget(row);
        _rows.push_back({row, space, key, state});
    }
    _show_states();
}

void WorkspacesCard::_collect_entries() {
    // A row keeps the user id found for its space, and a key still to be read while its
    // key field stays empty; everything else comes from the row.
    std::map<std::string, const Workspace*> earlier;
    for (const auto& w : _workspaces)
        earlier[w->space] = w.get();
    std::vector<std::shared_ptr<Workspace>> collected;
    for (const Row& r : _rows) {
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

void WorkspacesCard::_add_workspace() {
    _collect_entries();
    _workspaces.push_back(std::make_shared<Workspace>());
    _render_rows();
    _rows.back().space->setFocus();
}

void WorkspacesCard::_remove_workspace(std::size_t index) {
    _collect_entries();
    const auto rows_before = _workspaces;
    if (index < _workspaces.size())
        _workspaces.erase(_workspaces.begin() + static_cast<std::ptrdiff_t>(index));
    _render_rows();
    std::vector<Workspace> kept;
    for (const auto& w : _workspaces)
        if (complete(*w) || key_pending(*w)) kept.push_back(*w);
    try {
        _app.edit([&kept](Settings& s) { s.set_workspaces(kept); });
    } catch (const std::exception& e) {
        // The file stays the last whole one, and the row comes back, as the file holds it.
        _workspaces = rows_before;
        _render_rows();
        tell_unsaved(this, e);
        return;
    }
}

QString auth_error_message(FaultKind fault, const std::string& detail) {
    if (fault == FaultKind::SpaceNotFound)
        return texts::auth_space_not_found(QString::fromUtf8(PRIMARY_DOMAIN));
    if (fault == FaultKind::KeyRefused) return texts::AUTH_BAD_KEY;
    if (detail.empty()) return texts::AUTH_NO_CONNECTION;
    // The detail is the transport's or the service's English: the log keeps it, the box
    // names the fault as the status line does.
    log::Channel("ui").warning("Authentication failed: " + detail);
    health::State state;
    state.kind = fault;
    return texts::auth_failed(health_texts::fault({}, state, false));
}

void WorkspacesCard::cancel_authentication() {
    if (_auth_job) _auth_job->cancelled = true;
}

void WorkspacesCard::_set_auth_running(bool running) {
    _auth_btn->setEnabled(!running);
    _auth_btn->setText(QCoreApplication::translate("Workspaces", running ? AUTH_RUNNING : AUTH_IDLE));
    _auth_btn->setAccessibleName(_auth_btn->text());
}

void WorkspacesCard::_auth() {
    _collect_entries();
    auto job = std::make_shared<AuthJob>();
    job->card = this;
    std::vector<SpaceCredentials> credentials;
    for (const auto& w : _workspaces) {
        if (complete(*w)) {
            job->checked.push_back(job->records.size());
            credentials.push_back({w->space, w->apiKey});
        } else if (!key_pending(*w)) {
            continue;
        }
        job->records.push_back(w);
    }
    if (credentials.empty()) {
        dialogs().error(window(), texts::TITLE_ERROR,
                        QCoreApplication::translate("Workspaces", "スペース名とAPIキーを入力してください"));
        return;
    }
    _set_auth_running(true);
    _auth_job = job;
    // The controller receives the result, not the card: the run completes and saves even
    // when the window has been closed meanwhile. Quitting stops it.
    std::vector<std::string> spaces;
    for (const auto& c : credentials)
        spaces.push_back(c.space);
    AppFacade& app = _app;
    _app.run_worker<SpaceAuthResult>(
        "KanvioAuth", &_app, [credentials](std::stop_token) { return authenticate_spaces(credentials); },
        [&app, job, spaces](SpaceAuthResult result) {
            if (!job->cancelled) report_auth_health(app.health(), spaces, result);
            _finish_auth(app, job, std::move(result));
        });
}

void WorkspacesCard::_finish_auth(AppFacade& app, const std::shared_ptr<AuthJob>& job,
                                  SpaceAuthResult result) {
    if (job->cancelled) return;
    // The records handled keep what was found for them, also after a later failure.
    for (std::size_t i = 0; i < result.found.size() && i < job->checked.size(); ++i) {
        Workspace& record = *job->records[job->checked[i]];
        record.domain = result.found[i].domain;
        record.userId = result.found[i].user_id;
    }
    std::optional<QString> error;
    if (result.failed()) {
        error = auth_error_message(result.fault, result.detail);
    } else {
        // Applied to the configuration as it is now, on the UI thread: what the user changed
        // while the run went on (the monitoring switch, the other settings) stays.
        std::vector<Workspace> saved;
        for (const auto& r : job->records)
            saved.push_back(*r);
        try {
            app.apply_authentication(saved, result.projects);
        } catch (const std::exception& e) {
            error = texts::auth_failed(error_texts::failure_reason(e));
        }
    }

    // A window that was closed meanwhile is left alone; the configuration is saved anyway.
    const auto open = [&job] { return job->card && job->card->isVisible(); };
    if (error) {
        if (open())
            dialogs().error(job->card->window(), QCoreApplication::translate("Workspaces", "認証エラー"),
                            *error);
    } else {
        if (open())
            dialogs().info(job->card->window(), QCoreApplication::translate("Workspaces", "認証成功"),
                           texts::auth_success(static_cast<qsizetype>(job->checked.size()),
                                               static_cast<qsizetype>(result.projects.size())));
        if (job->card) emit job->card->authenticated();
    }
    if (job->card) {
        job->card->_set_auth_running(false);
        if (job->card->_auth_job == job) job->card->_auth_job.reset();
    }
}

} // namespace kanvio::ui
