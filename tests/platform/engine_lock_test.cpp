// The one-syncing-process lock, seen from other processes through flock(1).
#include "platform/engine_lock.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    // Another process holds the lock until it is stopped.
    const std::string command =
        "flock -n " + shellQuote(lockFile().string()) + " sh -c 'echo $$; exec sleep 60'";
    FILE* holder = popen(command.c_str(), "r");
    ASSERT_NE(holder, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
    const pid_t holderPid = static_cast<pid_t>(std::atol(line));
    ASSERT_GT(holderPid, 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(EngineLock::acquire(folder.path()).has_value());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(10));
    kill(holderPid, SIGKILL);
    pclose(holder);

    // A holder that lets go within the probe is waited out. It holds the lock on an open file of its own in
    // this process (flock locks of two open files conflict there too): a child process may not get to run
    // in time to let go on a loaded machine.
    const int fd = open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    std::thread letGo([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(fd);
    });
    EXPECT_TRUE(EngineLock::acquire(folder.path()).has_value());
    letGo.join();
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
