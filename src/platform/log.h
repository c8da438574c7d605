#pragma once

#include "platform/log_level.h"

#include <string_view>

namespace tolvex {

// The process's log: one spdlog logger that writes to standard error only (standard output belongs to
// the agent protocol and the command line's results). It is also made spdlog's default logger, so that
// nothing written through spdlog reaches standard output.
//
// Lines below the level are dropped; the level starts at info until setLevel. Lines carry the program's
// own level names; spdlog has no "notice", which it files between info and warning as info.
// Thread-safe.
class Log {
public:
    // Makes sure the standard-error logger is in place (every other call does it too); early in main.
    static void install();

    static void setLevel(LogLevel level);
    static LogLevel level();
    static bool isEnabled(LogLevel level);

    static void write(LogLevel level, std::string_view message);

    static void trace(std::string_view message) { write(LogLevel::trace, message); }
    static void debug(std::string_view message) { write(LogLevel::debug, message); }
    static void info(std::string_view message) { write(LogLevel::info, message); }
    static void notice(std::string_view message) { write(LogLevel::notice, message); }
    static void warning(std::string_view message) { write(LogLevel::warning, message); }
    static void error(std::string_view message) { write(LogLevel::error, message); }
    static void critical(std::string_view message) { write(LogLevel::critical, message); }
};

} // namespace tolvex
