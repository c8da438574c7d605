// The command line without any window ("--cli"): one command through the mail tool set with full rights,
// as the user, on the process's own store handle. It runs only when a terminal is attached or the user
// lets scripts use it; the terminal check is advisory (a program can run it under a pseudo-terminal).
#pragma once

#include "mcp/agent_account.h"
#include "platform/async/task.h"

#include <string>
#include <vector>

namespace tolvex {

// Runs the command of `arguments` (the words after "--cli") and returns the exit status: the command's
// own, 1 on a start-up failure, 2 when it is refused for want of a terminal.
int runCommandLine(std::vector<std::string> arguments);

// Reads the arguments, opens the store when the command calls a tool, runs it and writes its output;
// returns the command's exit status. Start-up failures end the process through headlessFatal.
Task<int> runCommandLineTask(std::vector<std::string> arguments);

// Every configured account, also those hidden from agents.
std::vector<AgentAccount> commandLineAccounts();

// All of standard input as UTF-8, invalid sequences replaced.
std::string readStandardInput();

} // namespace tolvex
