// The log level from "TOLVEX_LOG_LEVEL", and the sync trace sink with its secret-free lines.
#include "platform/log.h"
#include "sync/sync_trace.h"
#include "sync/tolvex_logging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tolvex {
namespace {

// Matching ignores case but needs a whole level name. "DEBUG" and "Info" are accepted, while the
// short form "warn", the number "3" and " debug" with its leading space fall back to warning, as
// do the unset and the empty value.
TEST(LogLevelFromEnvironment, TheLevelTable) {
    struct Case {
        std::optional<std::string_view> value;
        LogLevel level;
    };
    const std::vector<Case> cases = {
        {std::nullopt, LogLevel::warning}, {"trace", LogLevel::trace}, {"debug", LogLevel::debug},
        {"DEBUG", LogLevel::debug},        {"Info", LogLevel::info},   {"notice", LogLevel::notice},
        {"warning", LogLevel::warning},    {"ERROR", LogLevel::error}, {"critical", LogLevel::critical},
        {"verbose", LogLevel::warning},    {"", LogLevel::warning},    {"warn", LogLevel::warning},
        {" debug", LogLevel::warning},     {"3", LogLevel::warning},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TolvexLogging::levelFromEnvironment(c.value), c.level) << (c.value ? *c.value : "(unset)");
}

// Needs a process in which bootstrap() has not run yet. The level is taken at the first call, so
// an earlier call elsewhere would have fixed another level before "Error" is set here.
TEST(LogLevelFromEnvironment, BootstrapSetsTheLevelOnceAndLinesGoToStandardErrorOnly) {
    ::setenv("TOLVEX_LOG_LEVEL", "Error", 1);
    // Four threads race for the one-time setup. Once they are joined the level must be in force,
    // whichever of them did the work.
    std::vector<std::thread> starters;
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([] { TolvexLogging::bootstrap(); });
    for (std::thread& starter : starters)
        starter.join();
    EXPECT_EQ(Log::level(), LogLevel::error);

    // A later change of the environment is not read again.
    ::setenv("TOLVEX_LOG_LEVEL", "trace", 1);
    TolvexLogging::bootstrap();
    EXPECT_EQ(Log::level(), LogLevel::error);
    ::unsetenv("TOLVEX_LOG_LEVEL");

    // Both streams are captured, so a line that went to standard output is told apart from one
    // that was dropped. At level error the warning must appear in neither.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Log::warning("a dropped warning");
    Log::error("a kept error");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.find("a dropped warning"), std::string::npos);
    EXPECT_NE(err.find("a kept error"), std::string::npos);
}

// write() takes a callable that builds the line, not the line itself. With no sink the callable is
// not run, so call sites pay nothing for composing text that nobody reads.
TEST(SyncTraceSink, WithoutASinkNothingIsComposed) {
    SyncTrace::setSink({});
    bool composed = false;
    SyncTrace::write([&] {
        composed = true;
        return std::string("INBOX: never");
    });
    EXPECT_FALSE(composed);
    EXPECT_EQ(SyncTrace::sink(), nullptr);
}

// The token's lifetime shows when the first sink is destroyed: it must be gone by the time the
// second setSink() returns, not at some later write.
TEST(SyncTraceSink, LinesReachTheSinkInPlaceAndAReplacedSinkIsReleased) {
    std::vector<std::string> first;
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> firstAlive = token;
    // The token is moved, not copied, into the closure. A strong reference left in the test would
    // keep firstAlive from expiring and hide the release being checked.
    SyncTrace::setSink(
        [&first, token = std::move(token)](const std::string& line) { first.push_back(line); });
    SyncTrace::write([] { return std::string("INBOX: 3 new"); });
    std::vector<std::string> second;
    SyncTrace::setSink([&second](const std::string& line) { second.push_back(line); });
    EXPECT_TRUE(firstAlive.expired());
    SyncTrace::write([] { return std::string("Sent: 1 new"); });
    // The sink captures a local vector by reference, so it is cleared before that vector goes out
    // of scope.
    SyncTrace::setSink({});
    EXPECT_EQ(first, std::vector<std::string>{"INBOX: 3 new"});
    EXPECT_EQ(second, std::vector<std::string>{"Sent: 1 new"});
}

// Four writers with 500 lines each must give exactly 2000 deliveries. Every sink installed during
// the run raises the same counter, so the total does not depend on which of them receives a line.
TEST(SyncTraceSink, ConcurrentWritersAndReplacementsAreSafe) {
    std::atomic<int> delivered{0};
    SyncTrace::setSink([&](const std::string&) { ++delivered; });
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([] {
            for (int n = 0; n < 500; ++n)
                SyncTrace::write([n] { return "INBOX: " + std::to_string(n); });
        });
    }
    // Each replacement swaps one working sink for another, with no empty sink in between. An empty
    // one would drop lines and make the total unpredictable.
    for (int n = 0; n < 50; ++n)
        SyncTrace::setSink([&](const std::string&) { ++delivered; });
    for (std::thread& writer : writers)
        writer.join();
    // The sink refers to the local counter, so it is removed after the writers have finished and
    // before the counter goes away.
    SyncTrace::setSink({});
    EXPECT_EQ(delivered.load(), 2000);
}

TEST(SyncTraceSink, SignInSecretsNeverReachALine) {
    // user=ann@example.org\x01auth=Bearer ya29.secret\x01\x01
    const std::string encoded = "dXNlcj1hbm5AZXhhbXBsZS5vcmcBYXV0aD1CZWFyZXIgeWEyOS5zZWNyZXQBAQ==";
    struct Case {
        std::string line;
        std::string expected;
    };
    // Masking works in two ways: by the keyword before a value, and by the look of a long encoded
    // run, as in the "535 rejected" line that has no keyword. After a token key the rest of the
    // line goes too, so "&x=1" and "expires_in" vanish with the value. The lower-case word "login"
    // within a sentence triggers nothing.
    const std::vector<Case> cases = {
        {"INBOX: tabs read for 4 message(s)", "INBOX: tabs read for 4 message(s)"},
        {"a1 LOGIN ann hunter2", "a1 LOGIN [hidden] [hidden]"},
        {"a2 AUTHENTICATE XOAUTH2 " + encoded, "a2 AUTHENTICATE XOAUTH2 [hidden]"},
        {"AUTH PLAIN AGFubgBodW50ZXIy", "AUTH PLAIN [hidden]"},
        {"send failed (attempt 2): 535 rejected " + encoded,
         "send failed (attempt 2): 535 rejected [hidden]"},
        {"user=ann@example.org\x01"
         "auth=Bearer ya29.secret\x01\x01",
         "user=ann@example.org\x01"
         "auth=Bearer [hidden]"},
        {"Authorization: Bearer ya29.secret", "Authorization: Bearer [hidden]"},
        {"{\"access_token\":\"ya29.secret\",\"expires_in\":3599}", "{\"access_token\":[hidden]"},
        {"refresh_token=1//0abc&x=1", "refresh_token=[hidden]"},
        {"password: hunter2", "password: [hidden]"},
        {"Sent: login failed for ann", "Sent: login failed for ann"},
    };
    for (const Case& c : cases) {
        const std::string cleaned = SyncTrace::withoutSecrets(c.line);
        EXPECT_EQ(cleaned, c.expected) << c.line;
        // The first 20 characters of the encoded text are searched for as well, so a line that
        // lost just the tail of that text would still fail.
        for (const std::string& secret :
             std::vector<std::string>{"hunter2", "ya29", "1//0abc", encoded.substr(0, 20)})
            EXPECT_EQ(cleaned.find(secret), std::string::npos) << c.line;
    }

    // write() masks the line itself before handing it to the sink, so neither the call site nor
    // the sink has to call withoutSecrets().
    std::vector<std::string> seen;
    SyncTrace::setSink([&](const std::string& line) { seen.push_back(line); });
    SyncTrace::write([] { return std::string("a1 LOGIN ann hunter2"); });
    SyncTrace::setSink({});
    EXPECT_EQ(seen, std::vector<std::string>{"a1 LOGIN [hidden] [hidden]"});
}

} // namespace
} // namespace tolvex
