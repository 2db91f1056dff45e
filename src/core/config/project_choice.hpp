#pragma once
// The projects the last authentication found, as the settings offer them for monitoring,
// and the store's record of one chosen.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "core/config/settings.hpp"

namespace kanvio {

struct OfferedProject {
    std::optional<std::int64_t> id; // none when the listing has no whole-number id
    // Shown texts: a listed text as it is, any other value as its JSON, nothing when absent.
    std::string space;
    std::string name;
    std::string project_key;
    Json listing; // the entry as listed, so that the record keeps its values as they came
};

// The listed projects (all_projects) not monitored yet (by id), in order. Two that show the
// same space, name and key take one place: the first one's, with the later project.
std::vector<OfferedProject> projects_to_offer(const Json& all_projects,
                                              const std::set<std::int64_t>& monitored_ids);

// The store's record of `project` once chosen, notified by `target`. Its domain is one of
// the build's service domains whatever the listing says.
Json monitored_project(const OfferedProject& project, NotifyTarget target);

} // namespace kanvio
