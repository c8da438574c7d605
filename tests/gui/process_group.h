// A shell command started for a test in a process group of its own, ended (with everything it started)
// when the object goes.
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>

namespace tolvex::test {

class ProcessGroup {
public:
    explicit ProcessGroup(const std::string& shellCommand);
    ~ProcessGroup() { stop(SIGTERM); }
    ProcessGroup(const ProcessGroup&) = delete;
    ProcessGroup& operator=(const ProcessGroup&) = delete;

    // Sends `signal` to the whole group and waits for the shell; later calls do nothing.
    void stop(int signal);

private:
    pid_t pid_ = 0;
};

} // namespace tolvex::test
