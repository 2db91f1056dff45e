#pragma once
// kanvio-dev's clock for long runs against the fake service: real time, but the wait
// between passes is at most `interval` whatever the configured minutes, and no pacing
// pause inside a pass is longer. A soak of a thousand passes then takes minutes, not days.
#include <chrono>
#include <memory>

#include "core/poll/poller.hpp"

namespace kanvio::ui {

std::shared_ptr<PollClock> short_interval_clock(std::chrono::milliseconds interval);

} // namespace kanvio::ui
