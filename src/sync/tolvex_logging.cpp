/*
 * Reads the log level from the environment and applies it to the process's log, once.
 */
#include "sync/tolvex_logging.h"

#include "platform/log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tolvex {

LogLevel TolvexLogging::levelFromEnvironment(std::optional<std::string_view> value) {
    if (!value)
        return LogLevel::warning;
    std::string folded(*value);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return logLevelFromRaw(folded).value_or(LogLevel::warning);
}

void TolvexLogging::bootstrap() {
    static std::once_flag once;
    // A thread that arrives during the set-up waits here, so it does not return before the level
    // is set.
    std::call_once(once, [] {
        const char* raw = std::getenv("TOLVEX_LOG_LEVEL");
        const std::optional<std::string_view> value =
            raw ? std::optional<std::string_view>(raw) : std::nullopt;
        Log::install();
        Log::setLevel(levelFromEnvironment(value));
    });
}

} // namespace tolvex
