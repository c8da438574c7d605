// The agent server without any window ("--mcp"): its own store handle opened with the key from the
// keychain, the mail tool set filled in from the agent settings, and the protocol served over standard
// input and output until input ends. Standard output carries protocol lines only; logs go to standard
// error. The host never keeps the engine lock: its probe takes it and gives it back at once.
//
// The store opening, the probe and the failure writer serve the command line too.
#pragma once

#include "app/agent_visibility.h"
#include "mcp/agent_account.h"
#include "mcp/agent_permissions.h"
#include "platform/async/task.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvex {

class Keychain;
class MailStore;
class UserDefaults;

// Settings keys the settings window writes and the agent server obeys.
inline constexpr const char* agentsAllowReadKey = "agentsAllowRead";
inline constexpr const char* agentsAllowChangesKey = "agentsAllowChanges";
inline constexpr const char* agentsAllowScriptsKey = "agentsAllowScripts";

// Writes "tolvex-mail mcp: " and the message to standard error and ends the process with status 1.
[[noreturn]] void headlessFatal(const std::string& message);

// The store of the data folder, opened with the database key from the keychain; ends the process through
// headlessFatal when there is no key or opening fails.
std::shared_ptr<MailStore> openHeadlessStore();
std::shared_ptr<MailStore> openHeadlessStore(const Keychain& keychain,
                                             const std::filesystem::path& dataFolder);

// The accounts of "accounts.json" that are not hidden from agents, in file order; none when the file is
// missing or damaged.
std::vector<AgentAccount> agentAccounts();
std::vector<AgentAccount> agentAccounts(const UserDefaults& defaults,
                                        const std::filesystem::path& dataFolder);

// Every account of "accounts.json" in file order; none when the file is missing or damaged.
std::vector<AgentAccount> configuredAccounts(const std::filesystem::path& dataFolder);

// Changes only together with read.
AgentPermissions agentPermissions();
AgentPermissions agentPermissions(const UserDefaults& defaults);

// True when a process holds the engine lock (or its file cannot be opened): one try that waits for
// nothing.
bool isEngineRunning();

// Serves the agent protocol over standard input and output; returns the exit status (0 at the end of
// input or when standard output has gone away). Runs on the loop of the calling task.
Task<int> runMCPServer();

} // namespace tolvex
