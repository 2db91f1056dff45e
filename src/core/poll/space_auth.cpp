/*
 * Walks the spaces in order, gathering domains, user ids and projects into one result. The first
 * exception it catches ends the walk and is classified into that same result, beside whatever was
 * gathered before it.
 */
#include "core/poll/space_auth.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/threads.hpp"
#include "core/poll/pass_fault.hpp"
#include "core/service/api.hpp"

namespace kanvio {

namespace {

using namespace std::chrono_literals;

constexpr auto PACING = 500ms;

void pace() {
    if (sleep_or_stop(PACING)) throw Stopped();
}

} // namespace

SpaceAuthResult authenticate_spaces(const std::vector<SpaceCredentials>& spaces) {
    SpaceAuthResult out;
    try {
        for (std::size_t i = 0; i < spaces.size(); ++i) {
            // Set before the space's first step, so a throw anywhere in its turn leaves the right
            // index. After full success it holds the last index, so read it only with a fault.
            out.failed_at = i;
            const auto& [space, api_key] = spaces[i];
            if (i > 0) pace();
            const auto [domain, user] = api::detect_domain(space, api_key);
            const auto id = user.is_object() ? user.find("id") : user.end();
            if (!user.is_object() || id == user.end() || !id->is_number_integer())
                throw Error(ErrorCategory::Decode, "The user of space " + space + " has no id");
            // Recorded before the projects are requested: if the second space's list fails,
            // `found` has two entries while `failed_at` is 1.
            out.found.push_back({domain, id->get<std::int64_t>()});
            pace();
            const Json projects = api::get_projects(space, api_key, domain);
            if (!projects.is_array())
                throw Error(ErrorCategory::Decode, "The project list of space " + space + " is not a list");
            // Copied by value because the list is const and each entry gains two members. Entries
            // added before a bad one stay in the result.
            for (Json project : projects) {
                if (!project.is_object())
                    throw Error(ErrorCategory::Decode,
                                "The project list of space " + space + " holds a non-object");
                project["space"] = space;
                project["domain"] = domain;
                out.projects.push_back(std::move(project));
            }
        }
    } catch (const std::exception&) {
        // Both requests exist in every space, so a 404 on either means the space is not there.
        const Failure failure = classify(std::current_exception(), RequestKind::Myself);
        out.fault = failure.fault;
        out.detail = failure.detail;
    }
    return out;
}

} // namespace kanvio
