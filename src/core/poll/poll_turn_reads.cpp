// What a project's turn reads from the service: its issue list page by page and the comment
// pages of a changed issue.
#include "core/poll/poll_turn_reads.hpp"

#include <set>
#include <utility>

#include "core/base/error.hpp"

namespace kanvio::detail {

namespace {

using namespace std::chrono_literals;
using timeutil::TimePoint;

constexpr auto COMMENT_PAUSE = std::chrono::milliseconds(300);
// Pages a turn may read past those it already handled before the cap held it; bounds a
// service that would ignore `offset`.
constexpr int PAGE_LIMIT = 100;

[[noreturn]] void bad_reply(const std::string& text) {
    throw Error(ErrorCategory::Decode, text);
}

const Json& member(const Json& object, const char* key, const std::string& what) {
    if (!object.is_object()) bad_reply(what + " is not an object");
    const auto it = object.find(key);
    if (it == object.end()) bad_reply(what + " has no " + key);
    return *it;
}

// One request of a turn: it waits for the space's limit of its kind first, and what the
// reply's headers say goes to the rate gate under that kind. A 429 ends the space for this pass.
template <class Request> api::Reply ask(const Turn& t, RateKind kind, Request&& request) {
    const std::string& space = t.workspace.space;
    await_limit(t.clock, t.memory, space, kind);
    try {
        api::Reply reply = request();
        t.memory.gate.observe(space, kind, reply.rate, std::chrono::system_clock::now());
        return reply;
    } catch (const RateLimitError& e) {
        const SysTime until = t.memory.gate.refuse(space, kind, e.rate(), std::chrono::system_clock::now());
        poller_channel().error("Request limit of [" + space + "] reached: it is asked nothing more until " +
                               utc_text(until));
        throw SpaceStop{Failure{FaultKind::RateLimited, e.what(), e.rate(), e.category(), e.status()}, until};
    } catch (const HttpStatusError& e) {
        t.memory.gate.observe(space, kind, e.rate(), std::chrono::system_clock::now());
        throw;
    }
}

// The sync mark of a turn, from the service's own clock: the Date of the first issue-list
// reply. The service stamps the reply after it read the list, so an update the list did not
// hold came after (Date - round trip); it writes whole seconds, hence the second less; and
// an update may be stamped a little before the list shows it, hence the margin. Only a
// reply without a readable Date falls back to this computer's time before the request.
std::string mark_from(const RateLimitInfo& rate, TimePoint sent, std::chrono::steady_clock::duration elapsed,
                      PassMemory& memory) {
    using namespace std::chrono;
    if (rate.date) {
        const sys_seconds date{seconds(*rate.date)};
        return timeutil::utc_iso(date - ceil<seconds>(elapsed) - 1s - MARK_MARGIN);
    }
    if (!memory.clock_warned) {
        memory.clock_warned = true;
        poller_channel().error("The service's replies carry no readable Date: sync marks follow this "
                               "computer's clock");
    }
    return timeutil::utc_iso(floor<seconds>(sent) - 1s - MARK_MARGIN);
}

// Where an issue stands in the list: the same issue at the same `updated`.
std::string place_of(const Json& issue) {
    return id_text(issue) + "@" + raw_member(issue, "updated");
}

} // namespace

std::int64_t int_member(const Json& object, const char* key, const std::string& what) {
    const Json& v = member(object, key, what);
    if (!v.is_number_integer()) bad_reply(what + ": " + key + " is not an integer");
    return v.get<std::int64_t>();
}

std::string text_member(const Json& object, const char* key, const std::string& what) {
    const Json& v = member(object, key, what);
    if (!v.is_string()) bad_reply(what + ": " + key + " is not a text");
    return v.get<std::string>();
}

std::string issue_label(const Json& issue) {
    if (issue.is_object()) {
        const auto key = issue.find("issueKey");
        if (key != issue.end() && key->is_string()) return "issue " + key->get<std::string>();
    }
    return "an issue";
}

TimePoint time_member(const Json& object, const char* key, const std::string& what) {
    const auto t = BacklogPoller::_parse_dt(text_member(object, key, what));
    if (!t) bad_reply(what + ": " + key + " is empty");
    return *t;
}

std::string utc_text(SysTime t) {
    return timeutil::utc_iso(std::chrono::floor<std::chrono::seconds>(t));
}

std::optional<Failure> comment_step(const Turn& t, TimePoint since, std::optional<std::int64_t> counted,
                                    std::int64_t issue_id, CommentFindings& found) {
    const Workspace& ws = t.workspace;
    try {
        std::optional<std::int64_t> max_id;
        for (int page = 1;; ++page) {
            t.clock.pause(COMMENT_PAUSE);
            const api::Reply reply = ask(t, RateKind::Read, [&] {
                return api::get_comments_page(ws.space, ws.apiKey, issue_id, t.domain, max_id);
            });
            const Json& comments = reply.body;
            if (!comments.is_array())
                bad_reply("the comment list of issue " + std::to_string(issue_id) + " is not a list");
            std::vector<const Json*> fresh;
            for (const Json& comment : comments) {
                if (time_member(comment, "created", "a comment") <= since) continue;
                if (counted && int_member(comment, "id", "a comment") <= *counted) continue;
                fresh.push_back(&comment);
            }
            if (fresh.empty()) return std::nullopt;
            if (!found.newest_comment_id)
                found.newest_comment_id = int_member(*fresh.front(), "id", "a comment");
            found.oldest_comment_id = int_member(*fresh.back(), "id", "a comment");
            for (const Json* comment : fresh) {
                const auto it = comment->find("notifications");
                if (it == comment->end() || it->is_null()) continue;
                if (!it->is_array()) bad_reply("the notifications of a comment are not a list");
                for (const Json& notification : *it) {
                    const Json& user = member(notification, "user", "a comment notification");
                    const Json& id = member(user, "id", "a notified user");
                    if (ws.userId && id.is_number_integer() && id.get<std::int64_t>() == *ws.userId)
                        found.notified = true;
                }
            }
            // Older comments may be new too only when this whole, full page was.
            if (fresh.size() < comments.size() || comments.size() < static_cast<std::size_t>(api::PAGE_SIZE))
                return std::nullopt;
            if (page == PAGE_CAP) {
                poller_channel().error("More than " + std::to_string(PAGE_CAP * api::PAGE_SIZE) +
                                       " new comments on issue " + std::to_string(issue_id) +
                                       ": the older ones are not looked at");
                return std::nullopt;
            }
            max_id = *found.oldest_comment_id - 1;
            if (*max_id < 0) return std::nullopt;
        }
    } catch (const Stopped&) {
        throw;
    } catch (const SpaceStop&) {
        throw;
    } catch (...) {
        Failure f = classify(std::current_exception(), RequestKind::Comments);
        if (is_space_wide(f.fault)) throw SpaceStop{f, std::nullopt};
        poller_channel().error("Comment fetch failed: " + f.detail);
        return f;
    }
}

Failure gone(const Turn& t, Failure failure) {
    const Workspace& ws = t.workspace;
    try {
        ask(t, RateKind::Read, [&] { return api::get_myself_reply(ws.space, ws.apiKey, t.domain); });
    } catch (const Stopped&) {
        throw;
    } catch (const SpaceStop&) {
        throw;
    } catch (...) {
        Failure f = classify(std::current_exception(), RequestKind::Myself);
        if (f.fault != FaultKind::SpaceNotFound) return failure; // cannot tell: say what was seen
        return f;
    }
    return failure;
}

std::string id_text(const Json& issue) {
    if (!issue.is_object()) return issue.dump();
    const auto it = issue.find("id");
    return it == issue.end() ? std::string("none") : it->dump();
}

std::string raw_member(const Json& issue, const char* key) {
    if (!issue.is_object()) return "none";
    const auto it = issue.find(key);
    return it == issue.end() ? std::string("none") : it->dump();
}

Listing read_pages(const Turn& t, TimePoint threshold) {
    const Workspace& ws = t.workspace;
    const std::string& key = t.project.projectKey;
    Listing out;
    std::set<std::string> seen;
    std::string boundary;
    std::int64_t offset = 0;
    int pages = 0;
    int worked = 0; // changed issues the store does not know at their update yet
    for (;;) {
        if (pages > 0) t.clock.pause(PROJECT_PAUSE);
        const TimePoint sent = timeutil::now();
        const auto started = std::chrono::steady_clock::now();
        const api::Reply reply = ask(t, RateKind::Search, [&] {
            return api::get_issues_page(ws.space, ws.apiKey, t.project.id, t.domain, offset);
        });
        if (pages == 0) {
            out.mark = mark_from(reply.rate, sent, std::chrono::steady_clock::now() - started, t.memory);
            out.listed_at = reply.rate.date ? TimePoint(std::chrono::seconds(*reply.rate.date)) : sent;
        }
        ++pages;
        const Json& issues = reply.body;
        if (!issues.is_array()) bad_reply("the issue list of " + key + " is not a list");
        poller_channel().info("Got " + std::to_string(issues.size()) + " issues for " + key);

        std::size_t first = 0;
        if (pages > 1) {
            if (!issues.empty() && place_of(issues.front()) == boundary)
                first = 1;
            else
                out.shifted = true;
        }
        bool reached_threshold = false;
        std::vector<std::pair<std::int64_t, std::string>> changed; // id, `updated` as written
        for (std::size_t i = first; i < issues.size(); ++i) {
            const Json& issue = issues[i];
            if (!seen.insert(id_text(issue)).second) {
                out.shifted = true; // listed twice: the order changed between two pages
                continue;
            }
            try {
                if (time_member(issue, "updated", issue_label(issue)) <= threshold)
                    reached_threshold = true;
                else
                    changed.emplace_back(int_member(issue, "id", issue_label(issue)),
                                         text_member(issue, "updated", issue_label(issue)));
            } catch (const Error&) {
                ++worked; // a bad issue is reported where the issues are handled
            }
            out.issues.push_back(issue);
        }
        // What an earlier turn filed or put aside at the same update is no work: a turn after
        // one that stopped at the cap goes on deeper.
        std::vector<std::int64_t> ids;
        for (const auto& c : changed)
            ids.push_back(c.first);
        const auto known = db::known_updates(ids);
        for (const auto& [id, updated] : changed) {
            const auto k = known.find(id);
            if (k == known.end() || k->second != updated) ++worked;
        }
        // A full page of changes only: older ones may have changed too.
        if (reached_threshold || issues.size() < static_cast<std::size_t>(api::PAGE_SIZE)) break;
        if (worked >= ISSUE_CAP || pages >= PAGE_LIMIT) {
            out.capped = true;
            break;
        }
        boundary = place_of(issues.back());
        offset += static_cast<std::int64_t>(issues.size()) - 1;
    }
    return out;
}

void await_limit(PollClock& clock, PassMemory& memory, const std::string& space, RateKind kind) {
    const SysTime now = std::chrono::system_clock::now();
    const auto at = memory.gate.ready_at(space, kind, now);
    if (!at) return;
    if (*at - now > LONGEST_LIMIT_WAIT) {
        const std::string text =
            "Request limit of [" + space + "] resets at " + utc_text(*at) + ": not waited for in this pass";
        poller_channel().error(text);
        throw SpaceStop{Failure{FaultKind::RateLimited, text, {}, std::nullopt, 0}, *at};
    }
    poller_channel().error("Request limit of [" + space + "]: waiting until " + utc_text(*at) +
                           " for its reset");
    clock.pause(std::chrono::ceil<std::chrono::milliseconds>(*at - now));
}

} // namespace kanvio::detail
