// The one-syncing-process lock, seen from other processes through flock(1).
#include "platform/engine_lock.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace tolvex {
namespace {

using test::runCommand;
using test::shellQuote;

class EngineLockTest : public testing::Test {
protected:
    // Whether another process could take the lock right now.
    bool freeForOthers() const {
        return runCommand("flock -n " + shellQuote(lockFile().string()) + " true").exitCode == 0;
    }
    std::filesystem::path lockFile() const { return folder / "engine.lock"; }

    test::TempDir folder;
};

TEST_F(EngineLockTest, HeldUntilDroppedAndTheFileStaysPrivate) {
    {
        const std::optional<EngineLock> held = EngineLock::acquire(folder.path());
        ASSERT_TRUE(held.has_value());
        EXPECT_FALSE(freeForOthers());
        EXPECT_FALSE(EngineLock::acquire(folder.path()).has_value());

        struct stat info {};
        ASSERT_EQ(stat(lockFile().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(std::filesystem::exists(lockFile()));
    EXPECT_TRUE(freeForOthers());
    EXPECT_TRUE(EngineLock::acquire(folder.path()).has_value());
}

TEST_F(EngineLockTest, RefusedWhileAnotherProcessHoldsItAndWaitsOutABriefProbe) {
    struct Case {
        const char* holdFor;
        bool acquired;
    };
    for (const Case& c : {Case{"0.05", true}, Case{"2", false}}) {
        SCOPED_TRACE(c.holdFor);
        const std::string command =
            "flock -n " + shellQuote(lockFile().string()) + " sh -c 'echo held; sleep " + c.holdFor + "'";
        FILE* holder = popen(command.c_str(), "r");
        ASSERT_NE(holder, nullptr);
        char line[16] = {};
        ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
        ASSERT_STREQ(line, "held\n");

        const auto started = std::chrono::steady_clock::now();
        const bool acquired = EngineLock::acquire(folder.path()).has_value();
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(acquired, c.acquired);
        if (!c.acquired) {
            EXPECT_GE(waited, std::chrono::milliseconds(200));
            EXPECT_LT(waited, std::chrono::milliseconds(1500));
        }
        pclose(holder);
    }
}

TEST_F(EngineLockTest, NotInheritedByAChildProgram) {
    std::optional<EngineLock> held = EngineLock::acquire(folder.path());
    ASSERT_TRUE(held.has_value());
    pid_t child = -1;
    char program[] = "sleep";
    char seconds[] = "30";
    char* arguments[] = {program, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, arguments, environ), 0);

    held.reset();
    EXPECT_TRUE(freeForOthers()) << "the child program kept the lock";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(EngineLockTest, DataFolderIsCreatedAndAnUnusableOneGivesNone) {
    const auto nested = folder / "data" / "TolvexMail";
    setenv("TOLVEX_DATA_DIR", nested.c_str(), 1);
    EXPECT_TRUE(EngineLock::acquire().has_value());
    EXPECT_TRUE(std::filesystem::exists(nested / "engine.lock"));

    const auto blocked = folder / "file";
    ASSERT_EQ(runCommand("touch " + shellQuote(blocked.string())).exitCode, 0);
    setenv("TOLVEX_DATA_DIR", (blocked / "TolvexMail").c_str(), 1);
    EXPECT_FALSE(EngineLock::acquire().has_value());
    unsetenv("TOLVEX_DATA_DIR");
}

} // namespace
} // namespace tolvex
