/*
 * Starts a shell command as the leader of a new process group and later ends that whole group
 * through the negative pid. `pid_` carries the state: above zero while there is a shell to wait
 * for, zero once it has been reaped or failed to start, so that `running` and `stop` then return
 * at once.
 */
#include "walk/child_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tolvex::test {

ChildProcess::ChildProcess(const std::string& shellCommand, std::filesystem::path log)
    : log_(std::move(log)) {
    // The redirection applies to the shell itself, so what it starts afterwards inherits the log;
    // `>>` keeps what the file already holds.
    const std::string command = "exec >>'" + log_.string() + "' 2>&1; " + shellCommand;
    const char* const arguments[] = {"sh", "-c", command.c_str(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 gives the child a group numbered by its own pid, which `kill(-pid_, ...)` relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed =
        posix_spawnp(&pid_, "sh", nullptr, &attributes, const_cast<char* const*>(arguments), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        pid_ = 0;
        throw std::runtime_error("could not start: " + shellCommand);
    }
}

bool ChildProcess::running() {
    if (pid_ <= 0) {
        return false;
    }
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        // Ends what the finished shell left behind in its group.
        kill(-pid_, SIGKILL);
        pid_ = 0;
        return false;
    }
    return true;
}

void ChildProcess::stop(int signal) {
    if (pid_ > 0) {
        kill(-pid_, signal);
        // A program that does not end on the signal within ten seconds is killed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(pid_, &status_, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(-pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(-pid_, SIGKILL);
        pid_ = 0;
    }
}

std::string ChildProcess::log() const {
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tolvex::test
