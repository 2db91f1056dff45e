#pragma once
// What the callbacks of one transfer of the HTTPS client fill in and its failure texts read.
// The client's own (http_client.cpp, http_report.cpp); nothing outside it includes this.
#include <chrono>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kanvio::http::detail {

using Clock = std::chrono::steady_clock;

// Everything the callbacks of one transfer share.
struct Transfer {
    std::string body;
    bool too_large = false;
    bool connected = false;
    bool timed_out = false;
    std::stop_token stop; // the sending thread's: quitting ends the transfer
    Clock::duration timeout{};
    Clock::time_point last_data{};
    // The header fields of the latest response (a redirect's are dropped), names lower case.
    std::vector<std::pair<std::string, std::string>> headers;
};

} // namespace kanvio::http::detail
