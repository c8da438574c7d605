#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

// The program's seven log levels, lowest first.
enum class LogLevel { trace, debug, info, notice, warning, error, critical };

std::string toRaw(LogLevel level);
// Exact match of one of the seven names ("trace" ... "critical").
std::optional<LogLevel> logLevelFromRaw(std::string_view raw);

} // namespace tolvex
