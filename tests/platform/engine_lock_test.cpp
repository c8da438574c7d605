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
#include <vector>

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

TEST_F(EngineLockTest, RefusedWhileAnotherProcessHoldsItAndWaitsOutABriefProbeAtStart) {
    // Another process holds the lock until it is stopped.
    const std::string command =
        "flock -n " + shellQuote(lockFile().string()) + " sh -c 'echo $$; exec sleep 60'";
    FILE* holder = popen(command.c_str(), "r");
    ASSERT_NE(holder, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
    const pid_t holderPid = static_cast<pid_t>(std::atol(line));
    ASSERT_GT(holderPid, 1);
    EXPECT_TRUE(EngineLock::isHeld(folder.path()));
    EXPECT_FALSE(EngineLock::acquire(folder.path()).has_value());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(EngineLock::acquireAtStart(folder.path()).has_value());
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, std::chrono::seconds(10));
    kill(holderPid, SIGKILL);
    pclose(holder);
    EXPECT_FALSE(EngineLock::isHeld(folder.path()));

    // A holder that lets go within the probe is waited out at start. It holds the lock on an open file of
    // its own in this process (flock locks of two open files conflict there too): a child process may not
    // get to run in time to let go on a loaded machine.
    const int fd = open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    std::thread letGo([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(fd);
    });
    EXPECT_TRUE(EngineLock::acquireAtStart(folder.path()).has_value());
    letGo.join();
}

TEST_F(EngineLockTest, AskingNeitherWaitsOnOtherAskersNorKeepsAStartingAppOut) {
    {
        // Another asker in the middle of its probe is no holder for an asker, and an app that starts just
        // then waits it out.
        const int fd = open(lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);
        EXPECT_FALSE(EngineLock::isHeld(folder.path()));
        EXPECT_FALSE(EngineLock::acquire(folder.path()).has_value());
        std::thread letGo([fd] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            close(fd);
        });
        EXPECT_TRUE(EngineLock::acquireAtStart(folder.path()).has_value());
        letGo.join();
    }

    // Agents that ask in a loop, each in its own process: each reports once it has asked 100 times, then
    // once it sees the lock held, and ends when its stop pipe closes (with status 2 if it never saw the
    // lock free).
    struct Agent {
        pid_t pid = -1;
        int reports = -1;
        int stop = -1;
    };
    std::vector<Agent> agents(6);
    for (Agent& agent : agents) {
        int reports[2];
        int stop[2];
        ASSERT_EQ(pipe(reports), 0);
        ASSERT_EQ(pipe(stop), 0);
        agent.pid = fork();
        ASSERT_GE(agent.pid, 0);
        if (agent.pid == 0) {
            close(reports[0]);
            close(stop[1]);
            for (const Agent& other : agents) {
                if (other.stop >= 0) { // another agent's pipes: its stop must close with the test's end
                    close(other.stop);
                    close(other.reports);
                }
            }
            fcntl(stop[0], F_SETFL, O_NONBLOCK);
            bool sawFree = false;
            bool sawHeld = false;
            for (long asked = 1;; ++asked) {
                const bool held = EngineLock::isHeld(folder.path());
                if (asked == 100 && write(reports[1], "a", 1) != 1)
                    _exit(1);
                if (!held && !sawFree)
                    sawFree = true;
                if (held && !sawHeld && asked > 100) {
                    sawHeld = true;
                    if (write(reports[1], "h", 1) != 1)
                        _exit(1);
                }
                char byte;
                if (read(stop[0], &byte, 1) == 0)
                    _exit(sawFree ? 0 : 2);
            }
        }
        close(reports[1]);
        close(stop[0]);
        agent.reports = reports[0];
        agent.stop = stop[1];
    }
    for (const Agent& agent : agents) {
        char byte = 0;
        ASSERT_EQ(read(agent.reports, &byte, 1), 1);
        EXPECT_EQ(byte, 'a');
    }

    const std::optional<EngineLock> app = EngineLock::acquireAtStart(folder.path());
    EXPECT_TRUE(app.has_value()) << "the agents kept the starting app out";
    if (app) {
        for (const Agent& agent : agents) {
            char byte = 0;
            EXPECT_EQ(read(agent.reports, &byte, 1), 1);
            EXPECT_EQ(byte, 'h');
        }
    }
    for (const Agent& agent : agents) {
        close(agent.stop);
        int status = 0;
        EXPECT_EQ(waitpid(agent.pid, &status, 0), agent.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        close(agent.reports);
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
