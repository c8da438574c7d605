// The process-wide set-up of the log from the environment: "TOLVEX_LOG_LEVEL" names the level (one of
// "trace", "debug", "info", "notice", "warning", "error", "critical", any letter case); no value, or
// any other text, gives "warning". Lines below the level are dropped; every line goes to standard error.
// The windowed application runs it once at start-up; the other modes keep the log's defaults.
#pragma once

#include "platform/log_level.h"

#include <optional>
#include <string_view>

namespace tolvex {

class TolvexLogging {
public:
    TolvexLogging() = delete;

    // Runs at most once per process, however often and from however many threads it is reached.
    static void bootstrap();

    // The level for a value of "TOLVEX_LOG_LEVEL" (absent when the variable is unset).
    static LogLevel levelFromEnvironment(std::optional<std::string_view> value);
};

} // namespace tolvex
