// A point in time as the store takes and returns it. Stored to the millisecond (finer parts are dropped)
// and only within the years 0001 to 9999 (later or earlier times are clamped to that range).
#pragma once

#include <chrono>

namespace tolvex {

using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

inline Timestamp currentTimestamp() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

} // namespace tolvex
