// A shell command started for the walk in a process group of its own, so it ends with everything it
// started; its output goes to a log file.
#pragma once

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace tolvex::test {

class ChildProcess {
public:
    ChildProcess(const std::string& shellCommand, std::filesystem::path log);
    ~ChildProcess() { stop(SIGTERM); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the command still runs (false once it ended, however it ended).
    bool running();
    // How it ended, as the shell's wait status, once it has.
    int status() const { return status_; }
    // Sends `signal` to the whole group and waits for the shell; later calls do nothing.
    void stop(int signal);
    std::string log() const;

private:
    pid_t pid_ = 0;
    int status_ = 0;
    std::filesystem::path log_;
};

} // namespace tolvex::test
