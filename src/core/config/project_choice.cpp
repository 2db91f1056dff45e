#include "core/config/project_choice.hpp"

#include <algorithm>

#include "core/config/config.hpp"

namespace kanvio {

namespace {

std::string text_of(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

std::optional<std::int64_t> id_of(const Json& object) {
    const auto it = object.find("id");
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

} // namespace

std::vector<OfferedProject> projects_to_offer(const Json& all_projects,
                                              const std::set<std::int64_t>& monitored_ids) {
    std::vector<OfferedProject> offered;
    if (!all_projects.is_array()) return offered;
    for (const Json& listing : all_projects) {
        if (!listing.is_object()) continue;
        OfferedProject p{id_of(listing), text_of(listing, "space"), text_of(listing, "name"),
                         text_of(listing, "projectKey"), listing};
        if (p.id && monitored_ids.count(*p.id) != 0) continue;
        const auto same = std::find_if(offered.begin(), offered.end(), [&](const OfferedProject& o) {
            return o.space == p.space && o.name == p.name && o.project_key == p.project_key;
        });
        if (same != offered.end())
            *same = std::move(p);
        else
            offered.push_back(std::move(p));
    }
    return offered;
}

Json monitored_project(const OfferedProject& project, NotifyTarget target) {
    const Json& source = project.listing;
    Json record = Json::object();
    record["id"] = source.value("id", Json(nullptr));
    record["name"] = source.value("name", Json(nullptr));
    record["projectKey"] = source.value("projectKey", Json(nullptr));
    record["space"] = source.value("space", Json(nullptr));
    const auto domain = source.find("domain");
    record["domain"] = service_domain(Workspace{}, domain != source.end() && domain->is_string()
                                                       ? domain->get_ref<const std::string&>()
                                                       : std::string());
    record["notifyTarget"] = std::string(notify_target_text(target));
    return record;
}

} // namespace kanvio
