/*
 * Filters log lines by the program's own level, then hands them to one lazily created spdlog
 * logger on standard error. The threshold is kept here as well as in spdlog because spdlog has no
 * separate notice level. Both are set by setLevel, and write checks this one first.
 */
#include "platform/log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace tolvex {

namespace {

// Atomic, so write can check it from different threads without a lock.
std::atomic<LogLevel> threshold{LogLevel::info};

spdlog::level::level_enum spdlogLevel(LogLevel level) {
    switch (level) {
    case LogLevel::trace:
        return spdlog::level::trace;
    case LogLevel::debug:
        return spdlog::level::debug;
    case LogLevel::info:
    case LogLevel::notice:
        return spdlog::level::info;
    case LogLevel::warning:
        return spdlog::level::warn;
    case LogLevel::error:
        return spdlog::level::err;
    case LogLevel::critical:
        return spdlog::level::critical;
    }
    // Reached only by a value outside the enum, such as a cast integer.
    return spdlog::level::warn;
}

spdlog::logger& logger() {
    static const std::shared_ptr<spdlog::logger> instance = [] {
        auto made =
            std::make_shared<spdlog::logger>("tolvex", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        // The level name is written by write(), in the program's own words.
        made->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%n] %v");
        made->set_level(spdlogLevel(threshold.load()));
        // Trace is the lowest level, so each line is flushed at once and is not lost in a buffer
        // if the process dies.
        made->flush_on(spdlog::level::trace);
        spdlog::set_default_logger(made);
        return made;
    }();
    return *instance;
}

} // namespace

void Log::install() {
    logger();
}

void Log::setLevel(LogLevel level) {
    threshold.store(level);
    logger().set_level(spdlogLevel(level));
}

LogLevel Log::level() {
    return threshold.load();
}

bool Log::isEnabled(LogLevel level) {
    // Relies on the enum's order. With the threshold at notice (3), info (2) is dropped here,
    // although spdlog would let it through because both map to its info.
    return static_cast<int>(level) >= static_cast<int>(threshold.load());
}

void Log::write(LogLevel level, std::string_view message) {
    if (!isEnabled(level)) {
        return;
    }
    // The message is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    logger().log(spdlogLevel(level), "[{}] {}", toRaw(level), message);
}

} // namespace tolvex
