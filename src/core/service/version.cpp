#include "core/service/version.hpp"

#include <vector>

#include "core/base/build_settings.hpp"
#include "core/service/api.hpp"

namespace kanvio {

namespace {

// The parts as digit strings without leading zeros, so that any length compares as a
// number without overflow; nothing when a part is not a plain decimal number.
std::optional<std::vector<std::string>> parse(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::string_view part =
            text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (part.empty()) return std::nullopt;
        for (const char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        const std::size_t first = part.find_first_not_of('0');
        parts.emplace_back(first == std::string_view::npos ? "0" : part.substr(first));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// <0, 0, >0 like a comparison of the two numbers.
int compare_number(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

bool _is_newer(std::string_view remote, std::string_view local) {
    const auto r = parse(remote);
    const auto l = parse(local);
    if (!r || !l) return false;
    for (std::size_t i = 0; i < r->size() && i < l->size(); ++i) {
        const int c = compare_number((*r)[i], (*l)[i]);
        if (c != 0) return c > 0;
    }
    return r->size() > l->size();
}

bool _is_newer(const Json& remote, std::string_view local) {
    if (!remote.is_string()) return false;
    return _is_newer(std::string_view(remote.get_ref<const std::string&>()), local);
}

std::optional<std::string> newer_published_version() {
    try {
        auto published = api::check_app_version();
        if (!published || published->empty()) return std::nullopt;
        if (!_is_newer(std::string_view(*published), APP_VERSION)) return std::nullopt;
        return published;
    } catch (...) {
        // The check is silent: no message, no log line, the program works as before.
        return std::nullopt;
    }
}

} // namespace kanvio
