#include "platform/toast_activation.hpp"

#include <algorithm>
#include <cctype>

namespace kanvio::platform {

namespace {

constexpr std::string_view HTTPS = "https://";

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Printable ASCII without the characters a command line or a shell would read as its own.
bool plain_address_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && c != '\\' && c != '"' && c != '\'' && c != '<' && c != '>' &&
               c != '`' && c != '^' && c != '|' && c != '{' && c != '}';
    });
}

// The host part of an https address (up to the first "/", "?" or "#"); empty for another scheme.
std::string_view authority_of(std::string_view address) {
    if (address.size() <= HTTPS.size() || !same_text_ignoring_case(address.substr(0, HTTPS.size()), HTTPS))
        return {};
    const std::string_view rest = address.substr(HTTPS.size());
    return rest.substr(0, rest.find_first_of("/?#"));
}

} // namespace

bool is_own_address(std::string_view address, const std::vector<Workspace>& workspaces) {
    for (const char* own : PROGRAM_ADDRESSES)
        if (address == own) return true;
    if (!plain_address_text(address)) return false;
    const std::string_view host = authority_of(address);
    // A user, a password or a port never belongs to an address the program made.
    if (host.empty() || host.find_first_of("@:") != std::string_view::npos) return false;
    const std::string_view rest = address.substr(HTTPS.size() + host.size());
    if (!rest.empty() && rest.front() != '/') return false;
    // The domain of a project's record may differ from its space's: either service domain counts.
    const std::size_t dot = host.find('.');
    if (dot == std::string_view::npos) return false;
    std::string domain(host.substr(dot + 1));
    std::transform(domain.begin(), domain.end(), domain.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    if (!is_service_domain(domain)) return false;
    const std::string_view space = host.substr(0, dot);
    return std::any_of(workspaces.begin(), workspaces.end(), [space](const Workspace& w) {
        return !w.space.empty() && same_text_ignoring_case(space, w.space);
    });
}

std::string address_for_log(std::string_view address) {
    constexpr std::size_t LIMIT = 80;
    const std::size_t colon = address.find(':');
    std::string scheme(address.substr(0, colon == std::string_view::npos ? 0 : colon));
    if (scheme.empty() || !std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return "(not an address, " + std::to_string(address.size()) + " bytes)";
    std::string_view rest = address.substr(colon + 1);
    std::string shown = scheme + ":";
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
        if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
        shown += "//";
        shown += std::string(host);
    }
    if (!plain_address_text(shown)) shown = scheme + ":";
    if (shown.size() > LIMIT) shown = shown.substr(0, LIMIT);
    return shown + " (" + std::to_string(address.size()) + " bytes)";
}

bool RepeatFilter::first(const std::string& address, Clock::time_point now) {
    std::erase_if(_seen, [&](const Seen& s) { return now - s.at >= _window; });
    const bool seen =
        std::any_of(_seen.begin(), _seen.end(), [&](const Seen& s) { return s.address == address; });
    if (seen) return false;
    _seen.push_back({address, now});
    return true;
}

} // namespace kanvio::platform
