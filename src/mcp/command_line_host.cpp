/*
 * Takes one command from the terminal check to the exit status. runCommandLine refuses or starts a
 * loop, on which runAndQuit awaits runCommandLineTask and leaves the status in a shared integer.
 * The task parses first, opens the store only for a command that calls a tool, and hands that call
 * to the mail tools. Results go to standard output, faults to standard error.
 */
#include "mcp/command_line_host.h"

#include "mcp/agent_server_host.h"
#include "mcp/mail_cli.h"
#include "mcp/mail_tools.h"
#include "platform/async/poll_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/data_folder.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "platform/utf8_repair.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <unistd.h>
#include <variant>

namespace tolvex {

namespace {

constexpr const char* refusal =
    "tolvex: no terminal is attached, so this looks like a script or an agent. To allow that, turn on \"Let "
    "scripts use the tolvex command\" in Tolvex Mail > Settings > Agents. (Agents should use the MCP server, "
    "which follows the agent settings.)\n";

constexpr const char* noAccounts = "Tolvex Mail has no accounts. Open the app and add an account first.";

// Writes all of `text`; false with errno set when the descriptor takes no more.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of nothing counts as failure too; going on would repeat the same write without
        // progress.
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool scriptsAllowed() {
    try {
        return UserDefaults::standard().boolForKey(agentsAllowScriptsKey);
    } catch (const std::exception&) {
        // Settings that cannot be read count as not allowed.
        return false;
    }
}

Task<void> runAndQuit(std::vector<std::string> arguments, std::shared_ptr<int> status, RunLoop* loop) {
    try {
        const int result = co_await runCommandLineTask(std::move(arguments));
        *status = result;
    } catch (const std::exception& failure) {
        writeAll(STDERR_FILENO, std::string("tolvex-mail mcp: ") + failure.what() + "\n");
        *status = 1;
    }
    // Both paths come here once the status is set; this is what lets loop.run() in runCommandLine
    // return.
    loop->quit();
}

} // namespace

std::vector<AgentAccount> commandLineAccounts() {
    try {
        return configuredAccounts(DataFolder::location());
    } catch (const std::exception& failure) {
        Log::warning(std::string("The accounts cannot be read: ") + failure.what());
        return {};
    }
}

std::string readStandardInput() {
    std::string bytes;
    char chunk[65536];
    while (true) {
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A read error ends the input as its end does, and the bytes read so far are kept.
        if (count <= 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    // Repaired only after the last chunk: a chunk may end inside a multi-byte character, whose
    // halves would each look invalid.
    std::string text;
    appendRepairedUtf8(text, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return text;
}

Task<int> runCommandLineTask(std::vector<std::string> arguments) {
    // With the signal ignored, a closed pipe shows as a failed write, which the check on the
    // output below turns into status 1.
    std::signal(SIGPIPE, SIG_IGN);
    // Help and usage faults are answered without the store, so they work before any mail is set up.
    std::variant<MailCLI::Outcome, MailCLI::Call> parsed = MailCLI::parse(arguments);
    MailCLI::Outcome outcome;
    if (const MailCLI::Outcome* answered = std::get_if<MailCLI::Outcome>(&parsed)) {
        outcome = *answered;
    } else {
        MailCLI::Call call = std::move(std::get<MailCLI::Call>(parsed));
        const std::shared_ptr<MailStore> store = openHeadlessStore();
        // list_accounts goes through without accounts; the other tools end here with a hint and
        // status 1.
        if (call.tool != "list_accounts" && commandLineAccounts().empty()) {
            outcome = MailCLI::Outcome{std::string("tolvex: ") + noAccounts, 1};
        } else {
            const std::function<std::vector<AgentAccount>()> accounts = [] { return commandLineAccounts(); };
            // The command acts as the user, so the agents' read and change settings are not asked.
            const std::function<AgentPermissions()> permissions = [] { return AgentPermissions{true, true}; };
            auto tools =
                std::make_shared<const MailTools>(store, accounts, permissions, isEngineRunning, 15.0, true);
            const std::function<std::string()> readInput = [] { return readStandardInput(); };
            outcome = co_await MailCLI::carryOut(std::move(call), tools, readInput);
        }
    }
    if (outcome.exitCode == 0 && !writeAll(STDOUT_FILENO, outcome.output + "\n")) {
        // A script must not take output that never arrived (a full disk, a closed pipe) for success.
        writeAll(STDERR_FILENO,
                 std::string("tolvex: the output could not be written: ") + std::strerror(errno) + "\n");
        co_return 1;
    }
    if (outcome.exitCode != 0) {
        writeAll(STDERR_FILENO, outcome.output + "\n");
    }
    co_return outcome.exitCode;
}

int runCommandLine(std::vector<std::string> arguments) {
    // One attached terminal is enough: in `tolvex list | less` standard input still is one. The
    // setting is read only when all three streams are something else.
    if (!isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO) && !scriptsAllowed()) {
        writeAll(STDERR_FILENO, refusal);
        return 2;
    }
    PollRunLoop loop;
    // Starts as failure, so only a finished command can report success.
    auto status = std::make_shared<int>(1);
    spawn(loop, runAndQuit(std::move(arguments), status, &loop));
    loop.run();
    return *status;
}

} // namespace tolvex
