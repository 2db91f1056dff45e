#pragma once
// What a project's turn reads from the service: its issue list page by page and the comment
// pages of a changed issue, each request after the space's limit allows it, each reply's
// members checked. poll_turn.cpp files what they return.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/poll/poll_turn.hpp"

namespace kanvio::detail {

// The members of an issue or a comment the turn needs; a missing or ill-typed one is an
// error of the reply (ErrorCategory::Decode) that names `what`.
std::int64_t int_member(const Json& object, const char* key, const std::string& what);
std::string text_member(const Json& object, const char* key, const std::string& what);
// A time that must be there: empty or unreadable texts are errors of the reply.
timeutil::TimePoint time_member(const Json& object, const char* key, const std::string& what);
// How errors name an issue: by its key when it has one.
std::string issue_label(const Json& issue);

std::string utc_text(SysTime t);

// How a turn tells issues apart across pages: their id as the service wrote it.
std::string id_text(const Json& issue);
// A member as the service wrote it, for comparing replies (an absent one is "none").
std::string raw_member(const Json& issue, const char* key);

// What the comment step learns about one changed issue.
struct CommentFindings {
    bool notified = false;
    std::optional<std::int64_t> oldest_comment_id;
    std::optional<std::int64_t> newest_comment_id;
};

// Comments newer than `since` and than the newest comment counted before (`counted`), newest
// first, page by page while a whole page is new: a comment is counted once, whatever later
// updates of the issue list it again. The failure, when the comments could not be read.
std::optional<Failure> comment_step(const Turn& t, timeutil::TimePoint since,
                                    std::optional<std::int64_t> counted, std::int64_t issue_id,
                                    CommentFindings& found);

// A 404 for a project's issue list: the project is gone, or the whole space is. The key
// owner's user exists in every space, so asking for it tells the two apart.
Failure gone(const Turn& t, Failure failure);

// A project's issue list as one turn read it, before any comment list.
struct Listing {
    std::vector<Json> issues;      // newest first, each issue once
    std::string mark;              // from the first page's reply
    timeutil::TimePoint listed_at; // the service's time of the first page's reply (or ours)
    bool shifted = false;          // the list moved between two of its pages
    bool capped = false;           // more pages of changes than a turn reads
};

// Reads the pages back to back, each overlapping the one before by its last issue: should
// an issue above the boundary go (deleted, moved to another project) or the order change,
// the overlap or a repeated issue tells, and the mark holds so that the next pass reads
// again what may have slid past a page's end. With a constant list, matching overlaps and no
// issue listed twice mean every place of the list was read once, so a run of equal
// `updated` that the service orders anew between two pages cannot hide an issue either.
Listing read_pages(const Turn& t, timeutil::TimePoint threshold);

} // namespace kanvio::detail
