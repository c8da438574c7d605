#include "mcp/agent_server_host.h"

#include "app/accounts/accounts_file.h"
#include "build_info.h"
#include "mcp/mail_tools.h"
#include "mcp/mcp_server.h"
#include "platform/async/on_executor.h"
#include "platform/async/task_group.h"
#include "platform/data_folder.h"
#include "platform/engine_lock.h"
#include "platform/keychain.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "store/mail_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <unistd.h>

namespace tolvex {

namespace {

constexpr const char* noMailYet = "Tolvex Mail has no mail yet. Open the app and add an account first.";

// Writes all of `text` to the descriptor, looping on short writes; false when the other end is gone.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The most bytes one request line may hold; a longer one is not read.
constexpr std::size_t maxRequestBytes = 4 * 1024 * 1024;

// The next bytes of standard input; empty at its end (a read error counts as the end).
std::string readInput() {
    std::string chunk(64 * 1024, '\0');
    while (true) {
        const ssize_t count = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        chunk.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        return chunk;
    }
}

// What one child of the server loop gives: a chunk of standard input (empty at its end) or an answer
// line to write.
struct ServerStep {
    std::optional<std::string> input;
    std::optional<std::string> answer;
};

Task<ServerStep> readStep() {
    auto read = [] { return readInput(); };
    std::string chunk = co_await onExecutor(std::move(read));
    ServerStep step;
    step.input = std::move(chunk);
    co_return step;
}

// `server` outlives every step: the loop that owns it waits for all of them.
Task<ServerStep> answerStep(MCPServer* server, std::string line) {
    std::optional<std::string> answer = co_await server->handle(std::move(line));
    ServerStep step;
    step.answer = std::move(answer);
    co_return step;
}

std::string serverVersion() {
    const std::string version = build_info::kShortVersionString;
    return version.empty() ? "0" : version;
}

std::filesystem::path dataFolderOrFatal() {
    try {
        return DataFolder::create();
    } catch (const std::exception& failure) {
        headlessFatal(failure.what());
    }
}

} // namespace

void headlessFatal(const std::string& message) {
    const std::string line = "tolvex-mail mcp: " + message + "\n";
    std::fflush(stdout);
    writeAll(STDERR_FILENO, line);
    std::_Exit(1);
}

std::shared_ptr<MailStore> openHeadlessStore() {
    return openHeadlessStore(Keychain::system(), dataFolderOrFatal());
}

std::shared_ptr<MailStore> openHeadlessStore(const Keychain& keychain,
                                             const std::filesystem::path& dataFolder) {
    std::optional<std::string> key;
    try {
        key = keychain.read(Keychain::storeKeyService, Keychain::storeKeyAccount);
    } catch (const std::exception& failure) {
        headlessFatal(failure.what());
    }
    if (!key) {
        headlessFatal(noMailYet);
    }
    try {
        return std::make_shared<MailStore>((dataFolder / "mail.sqlite").string(),
                                           Bytes(key->begin(), key->end()));
    } catch (const std::exception& failure) {
        headlessFatal(failure.what());
    }
}

std::vector<AgentAccount> agentAccounts() {
    try {
        return agentAccounts(UserDefaults::standard(), DataFolder::location());
    } catch (const std::exception& failure) {
        Log::warning(std::string("The accounts for agents cannot be read: ") + failure.what());
        return {};
    }
}

std::vector<AgentAccount> agentAccounts(const UserDefaults& defaults,
                                        const std::filesystem::path& dataFolder) {
    const std::vector<std::string> hiddenList =
        defaults.stringArrayForKey(agentsHiddenAccountsKey).value_or(std::vector<std::string>{});
    const std::set<std::string> hidden(hiddenList.begin(), hiddenList.end());
    std::vector<AgentAccount> visible = configuredAccounts(dataFolder);
    std::erase_if(visible, [&](const AgentAccount& account) { return hidden.contains(account.email); });
    return visible;
}

std::vector<AgentAccount> configuredAccounts(const std::filesystem::path& dataFolder) {
    std::vector<AgentAccount> accounts;
    for (const AccountConfig& account : AccountsFile(dataFolder / AccountsFile::fileName).load().accounts) {
        accounts.push_back(AgentAccount{account.email, account.email, account.displayName});
    }
    return accounts;
}

AgentPermissions agentPermissions() {
    return agentPermissions(UserDefaults::standard());
}

AgentPermissions agentPermissions(const UserDefaults& defaults) {
    const bool read = defaults.boolForKey(agentsAllowReadKey);
    return AgentPermissions{read, read && defaults.boolForKey(agentsAllowChangesKey)};
}

bool isEngineRunning() {
    // The holder of the lock is the process that syncs; asking never keeps a starting app out.
    return EngineLock::isHeld();
}

Task<int> runMCPServer() {
    // A client that goes away must end the server through a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const std::shared_ptr<MailStore> store = openHeadlessStore();
    const std::function<std::vector<AgentAccount>()> accounts = [] { return agentAccounts(); };
    const std::function<AgentPermissions()> permissions = [] { return agentPermissions(); };
    auto tools = std::make_shared<MailTools>(store, accounts, permissions, isEngineRunning, 15.0, false);
    MCPServer server(tools, "tolvex-mail", serverVersion());
    Log::debug("The agent server reads standard input");

    // Reading and the lines run side by side: a call that waits (a search, a body download) holds up
    // neither the reading nor the calls after it, and each answer is written when it is ready.
    TaskGroup<ServerStep> steps;
    steps.add(readStep());
    std::string pending;
    // Where the search for the end of the line goes on in `pending`.
    std::size_t scanned = 0;
    // A line past the request limit is dropped up to its end and answered as unreadable.
    bool dropping = false;
    bool ended = false;
    while (std::optional<TaskResult<ServerStep>> done = co_await steps.next()) {
        ServerStep& step = done->value();
        if (step.answer) {
            if (!writeAll(STDOUT_FILENO, *step.answer + "\n")) {
                Log::debug("Standard output is closed; the agent server ends");
                steps.cancelAll();
                co_return 0;
            }
            continue;
        }
        if (!step.input) {
            continue;
        }
        ended = step.input->empty();
        pending += *step.input;
        while (true) {
            const std::size_t lineEnd = pending.find('\n', scanned);
            if (lineEnd == std::string::npos && !ended) {
                scanned = pending.size();
                if (pending.size() > maxRequestBytes) {
                    dropping = true;
                    pending.clear();
                    scanned = 0;
                }
                steps.add(readStep());
                break;
            }
            if (lineEnd == std::string::npos && pending.empty() && !dropping) {
                break;
            }
            std::string line = lineEnd == std::string::npos ? std::move(pending) : pending.substr(0, lineEnd);
            pending = lineEnd == std::string::npos ? std::string() : pending.substr(lineEnd + 1);
            scanned = 0;
            if (dropping || line.size() > maxRequestBytes) {
                dropping = false;
                Log::notice("The agent server dropped a request of more than " +
                            std::to_string(maxRequestBytes / (1024 * 1024)) + " MiB");
                // No JSON text can be read from it: answered as the protocol answers what does not parse.
                line = "{";
            }
            steps.add(answerStep(&server, std::move(line)));
        }
    }
    co_return 0;
}

} // namespace tolvex
