/*
 * Starts a shell as the leader of a new process group, then signals the whole group through the
 * negated pid and reaps the shell, so that no zombie stays behind.
 */
#include "gui/process_group.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tolvex::test {

ProcessGroup::ProcessGroup(const std::string& shellCommand) {
    const char* const arguments[] = {"sh", "-c", shellCommand.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid, so pid_ also names the group that stop() signals.
    posix_spawnattr_setpgroup(&attributes, 0);
    EXPECT_EQ(posix_spawnp(&pid_, "sh", nullptr, &attributes, const_cast<char* const*>(arguments), environ),
              0)
        << shellCommand;
    posix_spawnattr_destroy(&attributes);
}

void ProcessGroup::stop(int signal) {
    if (pid_ > 0) {
        kill(-pid_, signal);
        waitpid(pid_, nullptr, 0);
        // Zero turns the destructor's stop() into a no-op after an explicit one.
        pid_ = 0;
    }
}

} // namespace tolvex::test
