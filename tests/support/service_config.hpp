#pragma once
// The configuration and the monitored project that point the program at the fake service's
// space SPACE with its first user.
#include "core/build_settings.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "support/fake_service.hpp"

namespace kanvio::test {

inline Json fake_workspace() {
    return Json{{"space", SPACE}, {"apiKey", API_KEY}, {"userId", USER_ID}, {"domain", PRIMARY_DOMAIN}};
}

inline Config monitoring_config(bool paused) {
    Config c = DEFAULT_CONFIG();
    c["workspaces"] = Json::array({fake_workspace()});
    c["pollingInterval"] = 5;
    c["isPollingPaused"] = paused;
    return c;
}

// PROJECT_KEY of SPACE, every update announced.
inline void monitor_project() {
    Json project{{"projectKey", PROJECT_KEY}, {"id", PROJECT_ID}, {"name", "P"}, {"space", SPACE}, {"notifyTarget", "all"}};
    db::save_project(project);
}

} // namespace kanvio::test
