#pragma once
// Authentication of the workspaces: the work of the worker thread and how its failures read.
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/settings.hpp"
#include "core/poll/pass_outcome.hpp"
#include "ui/settings/settings_window.hpp"

namespace kanvio::ui {

class HealthView;

// What one workspace turned out to be.
struct AuthFound {
    std::string domain;
    std::optional<std::int64_t> userId;
};

// The worker's result; the UI thread applies it.
struct AuthOutcome {
    std::vector<AuthFound> found; // one per workspace handled before any failure, in order
    Json projects = Json::array();
    bool failed = false;
    std::optional<int> status; // the service's HTTP status, when the failure was one
    std::string description;   // the failure's text (never holds an API key)
    std::size_t failed_at = 0; // the workspace whose step failed
    std::optional<ErrorCategory> category;
};

// What an authentication tells of each space's health: the spaces before the failure
// answered; the one that failed has the fault its failure shows.
void report_auth_health(HealthView& health, const std::vector<std::string>& spaces, const AuthOutcome& outcome);
FaultKind auth_fault(const AuthOutcome& outcome);

// Checks each (space, API key) in order, with 0.5 s between requests: the user and domain
// of the first, its projects, the user and domain of the next, and so on. Stops at the
// first failure, and at once when the calling thread is asked to stop.
AuthOutcome authenticate(const std::vector<std::pair<std::string, std::string>>& credentials);

// The message of the "認証エラー" box. A status from the service decides by itself, so a
// space key that happens to hold "404" in the address cannot turn a wrong key into a
// missing space; failures without a status go by their text.
QString auth_error_message(std::optional<int> status, const std::string& description);

// One run, shared by the window and the result's handler on the UI thread.
struct AuthJob {
    // The window's own records, in row order: the ones checked, and those whose key is
    // still to be read (kept as they are, so their stored keys stay).
    std::vector<std::shared_ptr<Workspace>> records;
    std::vector<std::size_t> checked; // indexes into `records`, in order
    QPointer<SettingsWindow> window;
    bool cancelled = false; // set by the reset: the result must not write anything
};

} // namespace kanvio::ui
