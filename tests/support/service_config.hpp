#pragma once
// The configuration and the monitored project that point the program at the fake service's
// space SPACE with its first user.
#include <cstdint>
#include <utility>

#include "core/base/build_settings.hpp"
#include "core/config/config.hpp"
#include "core/store/db.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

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

// PROJECT_KEY and "SUB" (OTHER_PROJECT_ID) of SPACE, each named by its key, every update
// announced.
inline void monitor_both_projects() {
    for (const auto& [id, key] :
         {std::pair<std::int64_t, const char*>{PROJECT_ID, PROJECT_KEY}, {OTHER_PROJECT_ID, "SUB"}}) {
        Json project{
            {"projectKey", key}, {"id", id}, {"name", key}, {"space", SPACE}, {"notifyTarget", "all"}};
        db::save_project(project);
    }
}

// A home for the program itself (black-box tests): one workspace whose key is still in the
// file (the program moves it to the keyring) and its project PROJECT_KEY, whose recent updates
// the first pass files.
inline void write_monitoring_home(const TempHome& home) {
    write_file(home.config_dir() / "config.json", std::string(R"({
  "workspaces": [ { "space": ")") + SPACE + R"(", "apiKey": ")" +
                                                      API_KEY + R"(", "userId": 1 } ]
})");
    db::init_db();
    Json project{{"projectKey", PROJECT_KEY},
                 {"id", PROJECT_ID},
                 {"name", "プロジェクト"},
                 {"space", SPACE},
                 {"notifyTarget", "all"}};
    db::save_project(project);
}

} // namespace kanvio::test
