/*
 * Reads the kernel's boot-time clock and joins its seconds and nanoseconds into one
 * nanosecond-precision time point.
 */
#include "platform/async/continuous_clock.h"

#include <ctime>

namespace tolvex {

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec reading{};
    clock_gettime(CLOCK_BOOTTIME, &reading);
    return time_point(std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec));
}

} // namespace tolvex
