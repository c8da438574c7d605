// The usual wake times of a snooze, as the menus offer them. Pure: safe from any thread.
//
// Wall-clock times are read in the process's local time zone (the TZ setting), which is the user's
// calendar: a time that a daylight-saving change skips moves forward to the first time after the gap,
// and of a time that occurs twice the first is taken.
#pragma once

#include "store/records/timestamp.h"

#include <array>
#include <optional>
#include <string_view>

namespace tolvex {

enum class SnoozePreset { laterToday, tomorrow, thisWeekend, nextWeek };

inline constexpr std::array<SnoozePreset, 4> allSnoozePresets{
    SnoozePreset::laterToday, SnoozePreset::tomorrow, SnoozePreset::thisWeekend, SnoozePreset::nextWeek};

std::string_view toRaw(SnoozePreset preset);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// The preset whose raw value is exactly `raw`, or nothing.
template <> std::optional<SnoozePreset> fromRaw<SnoozePreset>(std::string_view raw);

// The menu title ("Later today", ...).
std::string_view title(SnoozePreset preset);

// laterToday: 18:00 today when that is at least three hours away, else three hours from now; tomorrow:
// 08:00 tomorrow; thisWeekend: 09:00 on the first Saturday after today; nextWeek: 08:00 on the first
// Monday after today.
Timestamp wakeDate(SnoozePreset preset, Timestamp now);

} // namespace tolvex
