// The log writes to standard error only, with the program's level names and threshold.
#include "platform/log.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <string>

namespace tolvex {
namespace {

// The array order is part of the check: the index must equal the enumerator's value, from 0 for
// "trace" to 6 for "critical", so reordering the enum fails here.
TEST(LogLevel, TheSevenNamesRoundTripAndNothingElseIsALevel) {
    const std::string names[] = {"trace", "debug", "info", "notice", "warning", "error", "critical"};
    int index = 0;
    for (const auto& name : names) {
        const auto level = logLevelFromRaw(name);
        ASSERT_TRUE(level.has_value()) << name;
        EXPECT_EQ(static_cast<int>(*level), index++);
        EXPECT_EQ(toRaw(*level), name);
    }
    // Matching is exact: no case folding, no default for an empty name, and no short forms such as
    // "warn" and "err".
    for (const char* other : {"", "verbose", "DEBUG", "warn", "err"}) {
        EXPECT_FALSE(logLevelFromRaw(other).has_value()) << other;
    }
}

TEST(Log, WritesToStandardErrorOnlyAtOrAboveTheLevel) {
    Log::install();
    Log::setLevel(LogLevel::notice);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Log::info("an info line");
    Log::notice("a notice line");
    Log::error("an error line");
    // This call bypasses Log, so finding its line on standard error shows that spdlog's default
    // logger writes there too after install().
    spdlog::warn("a line through spdlog itself");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The level outlives the test, so it goes back to info before the checks. The last two depend
    // on this: info is enabled, debug below it is not.
    Log::setLevel(LogLevel::info);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.find("an info line"), std::string::npos);
    EXPECT_NE(err.find("[notice] a notice line"), std::string::npos);
    EXPECT_NE(err.find("[error] an error line"), std::string::npos);
    EXPECT_NE(err.find("a line through spdlog itself"), std::string::npos);
    EXPECT_TRUE(Log::isEnabled(LogLevel::info));
    EXPECT_FALSE(Log::isEnabled(LogLevel::debug));
}

} // namespace
} // namespace tolvex
