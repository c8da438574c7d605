#pragma once

#include <chrono>

namespace tolvex {

// The continuous clock: CLOCK_BOOTTIME, which keeps counting while the machine sleeps. Every wait of the
// program runs on it, so a timer set before a suspend fires on time after the wake.
struct ContinuousClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ContinuousClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

} // namespace tolvex
