#pragma once
// What a click on a toast hands back to the program, from outside it: on Windows the toast's
// activator is a COM class that any program of the user's session can call with any text, and
// Windows may call it days after the toast was shown. So the text is checked before anything
// is opened, and a click that reaches the program twice (the toast's own event and the
// activator) opens once. Portable, so that it is tested on every system.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config.hpp"

namespace kanvio::platform {

// The program's own addresses that a popup may carry besides the service's: the unread list
// (a burst's summary) and the settings (a space's health).
inline constexpr const char* PROGRAM_ADDRESSES[] = {"kanvio:unread", "kanvio:settings"};

// True for an address the program itself gave a popup: one of PROGRAM_ADDRESSES, or an https
// address on the host of one of `workspaces` ({space}.{either service domain}, no user, no
// port),
// printable ASCII only. Anything else is not opened.
bool is_own_address(std::string_view address, const std::vector<Workspace>& workspaces);

// What the log may say of an address that was refused: its scheme and host, without a user,
// a password, a path or a query, which may carry secrets; at most 80 characters.
std::string address_for_log(std::string_view address);

// Lets an address through once within `window`: the toast's own event and its activator both
// report the same click.
class RepeatFilter {
public:
    using Clock = std::chrono::steady_clock;
    explicit RepeatFilter(Clock::duration window = std::chrono::seconds(3)) : _window(window) {}
    // True the first time `address` comes, and again once `window` has passed since it last
    // went through.
    bool first(const std::string& address, Clock::time_point now);

private:
    struct Seen {
        std::string address;
        Clock::time_point at;
    };
    Clock::duration _window;
    std::vector<Seen> _seen;
};

} // namespace kanvio::platform
