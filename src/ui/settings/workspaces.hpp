#pragma once
// The workspaces card: one row per space with its last known state, adding and removing
// rows, and the authentication that finds each space's domain and user and fetches the
// projects of all of them.
#include <QPointer>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "core/config/config.hpp"
#include "core/poll/pass_outcome.hpp"
#include "core/poll/space_auth.hpp"
#include "ui/settings/card.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kanvio::ui {

class AppFacade;
class HealthView;
struct AuthJob;

// What an authentication tells of each space's health: the spaces before the failure
// answered; the one that failed has the fault its failure shows.
void report_auth_health(HealthView& health, const std::vector<std::string>& spaces,
                        const SpaceAuthResult& result);

// The message of the "認証エラー" box for what went wrong, in the program's words; `detail`
// is the failure's own text, which goes to the log.
QString auth_error_message(FaultKind fault, const std::string& detail);

class WorkspacesCard : public SettingsCard {
    Q_OBJECT
public:
    WorkspacesCard(AppFacade& app, QWidget* parent);
    ~WorkspacesCard() override;

    // A run under way saves nothing when it ends (the reset is deleting everything).
    void cancel_authentication();

signals:
    // An authentication was applied: the projects it fetched are the ones to offer now.
    void authenticated();

private:
    struct Row {
        QWidget* row;
        QLineEdit* space;
        QLineEdit* api_key;
        QLabel* state; // the space's last known state (workspace_health.cpp)
    };
    void _render_rows();
    void _collect_entries();
    void _add_workspace();
    void _remove_workspace(std::size_t index);
    void _show_states();

    // Authentication (workspace_auth.cpp).
    void _auth();
    void _set_auth_running(bool running);
    static void _finish_auth(AppFacade& app, const std::shared_ptr<AuthJob>& job, SpaceAuthResult result);

    AppFacade& _app;
    std::vector<std::shared_ptr<Workspace>> _workspaces;
    std::vector<Row> _rows;
    QVBoxLayout* _container = nullptr;
    QPushButton* _auth_btn = nullptr;
    std::shared_ptr<AuthJob> _auth_job; // the run under way, if any
};

// One run, shared by the card and the result's handler on the UI thread.
struct AuthJob {
    // The card's own records, in row order: the ones checked, and those whose key is
    // still to be read (kept as they are, so their stored keys stay).
    std::vector<std::shared_ptr<Workspace>> records;
    std::vector<std::size_t> checked; // indexes into `records`, in order
    QPointer<WorkspacesCard> card;
    bool cancelled = false; // set by the reset: the result must not write anything
};

} // namespace kanvio::ui
