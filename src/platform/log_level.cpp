/*
 * Converts levels to names and back through one table, so that the two directions cannot disagree.
 */
#include "platform/log_level.h"

#include <array>
#include <utility>

namespace tolvex {

namespace {

constexpr std::array<std::pair<LogLevel, std::string_view>, 7> levelNames{{
    {LogLevel::trace, "trace"},
    {LogLevel::debug, "debug"},
    {LogLevel::info, "info"},
    {LogLevel::notice, "notice"},
    {LogLevel::warning, "warning"},
    {LogLevel::error, "error"},
    {LogLevel::critical, "critical"},
}};

} // namespace

// A value outside the table falls back to "warning", so a caller gets a usable name in each case.
std::string toRaw(LogLevel level) {
    for (const auto& [candidate, name] : levelNames) {
        if (candidate == level) {
            return std::string(name);
        }
    }
    return "warning";
}

// The comparison is case-sensitive and trims nothing: "info" gives a level, "Info" and an empty
// text give none.
std::optional<LogLevel> logLevelFromRaw(std::string_view raw) {
    for (const auto& [level, name] : levelNames) {
        if (name == raw) {
            return level;
        }
    }
    return std::nullopt;
}

} // namespace tolvex
