#include "sync/snooze_preset.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace tolvex {
namespace {

using Seconds = std::int64_t;

constexpr Seconds threeHours = 10800;
constexpr Seconds searchSpan = 15 * 3600;

// A calendar date, counted as days since 1970-01-01.
using Day = std::int64_t;

std::tm localTime(Seconds at) {
    const std::time_t time = static_cast<std::time_t>(at);
    std::tm local{};
    if (!localtime_r(&time, &local))
        throw std::runtime_error("The local time could not be read.");
    return local;
}

// The wall-clock reading at `at`, as seconds of a clock that runs in local time.
Seconds wallClock(Seconds at) {
    return at + localTime(at).tm_gmtoff;
}

Day localDay(Seconds at) {
    const Seconds wall = wallClock(at);
    return wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
}

// 0 = Sunday ... 6 = Saturday; 1970-01-01 was a Thursday.
int weekday(Day day) {
    return static_cast<int>(((day % 7) + 7 + 4) % 7);
}

// The first moment whose wall clock shows `wall`; when a daylight-saving gap skips that reading, the first
// moment after the gap.
Seconds firstMomentAt(Seconds wall) {
    // Offsets lie within a day, so the answer lies within searchSpan of `wall` read as UTC, and over such a
    // span the wall clock jumps at most once or twice.
    Seconds best = 0;
    bool found = false;
    for (const Seconds probe : {wall - searchSpan, wall, wall + searchSpan}) {
        const Seconds candidate = wall - localTime(probe).tm_gmtoff;
        if (wallClock(candidate) == wall && (!found || candidate < best)) {
            best = candidate;
            found = true;
        }
    }
    if (found)
        return best;
    // Skipped: the wall clock rises across the gap, so search for the first moment past the reading.
    Seconds low = wall - searchSpan;
    Seconds high = wall + searchSpan;
    while (low < high) {
        const Seconds middle = low + (high - low) / 2;
        if (wallClock(middle) > wall)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

Seconds momentOf(Day day, int hour) {
    return firstMomentAt(day * 86400 + hour * 3600);
}

// The first day strictly after `day` that falls on `wanted`.
Day nextWeekday(Day day, int wanted) {
    int ahead = (wanted - weekday(day) + 7) % 7;
    if (ahead == 0)
        ahead = 7;
    return day + ahead;
}

Timestamp timestampOf(Seconds at) {
    return Timestamp(std::chrono::seconds(at));
}

} // namespace

std::string_view toRaw(SnoozePreset preset) {
    switch (preset) {
    case SnoozePreset::laterToday:
        return "laterToday";
    case SnoozePreset::tomorrow:
        return "tomorrow";
    case SnoozePreset::thisWeekend:
        return "thisWeekend";
    case SnoozePreset::nextWeek:
        return "nextWeek";
    }
    return "laterToday";
}

template <> std::optional<SnoozePreset> fromRaw<SnoozePreset>(std::string_view raw) {
    for (const SnoozePreset preset : allSnoozePresets) {
        if (toRaw(preset) == raw)
            return preset;
    }
    return std::nullopt;
}

std::string_view title(SnoozePreset preset) {
    switch (preset) {
    case SnoozePreset::laterToday:
        return "Later today";
    case SnoozePreset::tomorrow:
        return "Tomorrow";
    case SnoozePreset::thisWeekend:
        return "This weekend";
    case SnoozePreset::nextWeek:
        return "Next week";
    }
    return "Later today";
}

Timestamp wakeDate(SnoozePreset preset, Timestamp now) {
    const Seconds nowSeconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    const Day today = localDay(nowSeconds);
    switch (preset) {
    case SnoozePreset::laterToday: {
        const Timestamp evening = timestampOf(momentOf(today, 18));
        if (evening - now >= std::chrono::seconds(threeHours))
            return evening;
        return now + std::chrono::seconds(threeHours);
    }
    case SnoozePreset::tomorrow:
        return timestampOf(momentOf(today + 1, 8));
    case SnoozePreset::thisWeekend:
        return timestampOf(momentOf(nextWeekday(today, 6), 9));
    case SnoozePreset::nextWeek:
        return timestampOf(momentOf(nextWeekday(today, 1), 8));
    }
    return now;
}

} // namespace tolvex
