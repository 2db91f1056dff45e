// Which found projects the settings offer for monitoring, and the record stored for one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/build_settings.hpp"
#include "core/config/project_choice.hpp"

namespace kanvio {
namespace {

std::vector<std::string> shown(const std::vector<OfferedProject>& offered) {
    std::vector<std::string> out;
    for (const auto& p : offered)
        out.push_back(p.space + "/" + p.name + "/" + p.project_key + "#" +
                      (p.id ? std::to_string(*p.id) : std::string("-")));
    return out;
}

TEST(ProjectChoice, OffersTheListedProjectsNotMonitoredOncePerShownNameInListOrder) {
    const Json listed = Json::parse(R"([
        {"id": 1, "name": "Web", "projectKey": "WEB", "space": "acme"},
        "not a project",
        {"id": 2, "name": "App", "projectKey": "APP", "space": "acme"},
        {"id": 3, "name": "Ops", "projectKey": "OPS", "space": "globex"},
        {"id": 4, "name": "Web", "projectKey": "WEB", "space": "acme"},
        {"name": 7, "projectKey": "NUM", "space": "acme"}
    ])");
    // The monitored one is left out; the same space, name and key twice keeps the first's
    // place with the later project; a value that is no text shows as its JSON.
    EXPECT_EQ(shown(projects_to_offer(listed, {2})),
              (std::vector<std::string>{"acme/Web/WEB#4", "globex/Ops/OPS#3", "acme/7/NUM#-"}));
    EXPECT_TRUE(projects_to_offer(Json::object(), {}).empty());
}

TEST(ProjectChoice, TheStoredRecordKeepsTheListedValuesWithAServiceDomainAndTheTarget) {
    struct Case {
        const char* listing;
        NotifyTarget target;
        const char* record;
    };
    const std::string primary = PRIMARY_DOMAIN;
    const std::string secondary = SECONDARY_DOMAIN;
    const Case cases[] = {
        {R"({"id": 3, "name": "Ops", "projectKey": "OPS", "space": "globex", "domain": "@2", "x": 1})",
         NotifyTarget::Assigned,
         R"({"id": 3, "name": "Ops", "projectKey": "OPS", "space": "globex", "domain": "@2",
             "notifyTarget": "assigned"})"},
        // A domain that is not one of the service's, or none, becomes the primary one.
        {R"({"id": 1, "name": "Web", "projectKey": "WEB", "space": "acme", "domain": "evil.example"})",
         NotifyTarget::Notified,
         R"({"id": 1, "name": "Web", "projectKey": "WEB", "space": "acme", "domain": "@1",
             "notifyTarget": "notified"})"},
        // What the listing lacks is null (the store refuses such a record).
        {R"({"name": "NoId", "projectKey": "NOID", "space": "acme"})", NotifyTarget::All,
         R"({"id": null, "name": "NoId", "projectKey": "NOID", "space": "acme", "domain": "@1",
             "notifyTarget": "all"})"},
    };
    const auto with_domains = [&](std::string text) {
        for (const auto& [mark, domain] : {std::pair{"@1", primary}, std::pair{"@2", secondary}})
            if (const auto at = text.find(mark); at != std::string::npos) text.replace(at, 2, domain);
        return Json::parse(text);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listing);
        const auto offered = projects_to_offer(Json::array({with_domains(c.listing)}), {});
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(monitored_project(offered[0], c.target), with_domains(c.record));
    }
}

} // namespace
} // namespace kanvio
