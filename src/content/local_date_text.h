#pragma once

#include <chrono>
#include <string>

namespace tolvex {

// A moment written in the user's locale and time zone (ICU's defaults, taken from the environment).
struct LocalDateText {
    // Weekday, full month name, day and year, then hours and minutes.
    static std::string full(std::chrono::sys_seconds moment);
    // Abbreviated month name, day and year, then hours and minutes.
    static std::string abbreviated(std::chrono::sys_seconds moment);
    // Full month name, day and year, then hours and minutes.
    static std::string longDate(std::chrono::sys_seconds moment);
};

} // namespace tolvex
