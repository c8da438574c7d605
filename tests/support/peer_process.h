// Small process and socket helpers for tests that start real peers on 127.0.0.1.
#pragma once

#include <chrono>
#include <string>

namespace tolvex::test {

// A TCP port on 127.0.0.1 that is free and stays reserved for this process (no other test process gets it).
int freeLoopbackPort();

// Waits until something accepts connections on 127.0.0.1:port; false on timeout.
bool waitForPort(int port, std::chrono::milliseconds timeout);

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output and standard error, interleaved
};

// Runs a shell command line built by the test itself (never from outside input) and collects its output.
CommandResult runCommand(const std::string& commandLine, const std::string& standardInput = {});

// Quotes one argument for the shell.
std::string shellQuote(const std::string& argument);

} // namespace tolvex::test
