// The mode chosen by the first argument, the exit statuses, and nothing but protocol on standard output.
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolvex {
namespace {

using test::runCommand;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A running window app as a later start sees it: "instance.sock" in the data folder, which takes a
// request's lines up to the empty line and answers "ok".
class RunningInstance {
public:
    explicit RunningInstance(const std::filesystem::path& dataFolder) {
        std::filesystem::create_directories(dataFolder);
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (dataFolder / "instance.sock").string();
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener_, 4), 0);
        server_ = std::thread([this] { serve(); });
    }
    ~RunningInstance() {
        stopping_ = true;
        server_.join();
        close(listener_);
    }

    std::vector<std::string> lines() {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) {
                continue;
            }
            const int caller = accept(listener_, nullptr, nullptr);
            std::string request;
            char buffer[256];
            while (request.find("\n\n") == std::string::npos && request != "\n") {
                const ssize_t count = read(caller, buffer, sizeof buffer);
                if (count <= 0) {
                    break;
                }
                request.append(buffer, static_cast<std::size_t>(count));
            }
            EXPECT_EQ(write(caller, "ok\n", 3), 3);
            close(caller);
            std::istringstream split(request);
            const std::lock_guard lock(mutex_);
            for (std::string line; std::getline(split, line) && !line.empty();) {
                lines_.push_back(line);
            }
        }
    }

    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread server_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Runs the program away from the user's own files and keyring: a home, data folder and runtime folder of
// its own, and a session bus address where nothing listens. A window app there finds a running
// instance, hands its request to it and ends.
ProgramRun runProgram(const std::string& arguments, const std::string& environment = "",
                      std::vector<std::string>* handedOff = nullptr) {
    test::TempDir folder;
    RunningInstance instance(folder / "data");
    const auto errPath = folder / "stderr";
    const std::string isolated =
        "HOME=" + test::shellQuote(folder.path().string()) +
        " TOLVEX_DATA_DIR=" + test::shellQuote((folder / "data").string()) +
        " XDG_CONFIG_HOME=" + test::shellQuote((folder / "config").string()) +
        " XDG_RUNTIME_DIR=" + test::shellQuote(folder.path().string()) +
        " DBUS_SESSION_BUS_ADDRESS=unix:path=" + test::shellQuote((folder / "none").string());
    const test::CommandResult result =
        runCommand(isolated + " " + environment + " " + test::shellQuote(TOLVEX_MAIL_PROGRAM) + " " +
                   arguments + " </dev/null 2>" + test::shellQuote(errPath.string()));
    std::ifstream errFile(errPath);
    std::stringstream err;
    err << errFile.rdbuf();
    if (handedOff != nullptr) {
        *handedOff = instance.lines();
    }
    return {result.exitCode, result.output, err.str()};
}

// A window app hands "activate" to the running one and ends quietly.
const std::string windowApp = "";
// Standard input is not a terminal here.
const std::string terminalClient = "tolvex: run this in a terminal.\n";
// Without a Secret Service the agent server stops at its start-up; without a terminal the command line
// refuses to run.
const std::string agentServer = "tolvex-mail mcp: Keychain error ";
const std::string commandLine =
    "tolvex: no terminal is attached, so this looks like a script or an agent. To allow that, turn on \"Let "
    "scripts use the tolvex command\" in Tolvex Mail > Settings > Agents. (Agents should use the MCP server, "
    "which follows the agent settings.)\n";

TEST(Modes, FirstArgumentChoosesTheMode) {
    struct Case {
        std::string arguments;
        std::string refusal;
        int status = 1;
        // The refusal is the start of standard error.
        bool prefix = false;
    };
    const Case cases[] = {
        {"", windowApp, 0},
        {"--TUI", windowApp, 0},
        {"-tui", windowApp, 0},
        {"--tuix", windowApp, 0},
        {"-psn_0_1234", windowApp, 0},
        {"x --tui", windowApp, 0},
        {"--tui", terminalClient, 2},
        {"--tui --mcp", terminalClient, 2},
        {"--mcp", agentServer, 1, true},
        {"--mcp --tui", agentServer, 1, true},
        {"--cli", commandLine, 2},
        {"--cli a b", commandLine, 2},
        {"--cli list --unread", commandLine, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("arguments: " + c.arguments);
        std::vector<std::string> handedOff;
        const ProgramRun run = runProgram(c.arguments, "", &handedOff);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(handedOff,
                  c.refusal == windowApp ? std::vector<std::string>{"activate"} : std::vector<std::string>{});
        EXPECT_EQ(c.prefix ? run.err.substr(0, c.refusal.size()) : run.err, c.refusal);
        EXPECT_EQ(run.out, "");
    }
}

TEST(Modes, OnlyTheWindowAppReadsTheLogLevelAndLogsGoToStandardError) {
    const ProgramRun window = runProgram("", "TOLVEX_LOG_LEVEL=DEBUG");
    EXPECT_NE(window.err.find("[debug] Starting the window app"), std::string::npos) << window.err;
    EXPECT_EQ(window.out, "");
    EXPECT_EQ(runProgram("").err, windowApp);

    for (const std::string arguments : {"--tui", "--mcp", "--cli list"}) {
        SCOPED_TRACE(arguments);
        const ProgramRun run = runProgram(arguments, "TOLVEX_LOG_LEVEL=debug");
        EXPECT_EQ(run.err.find("Starting"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

} // namespace
} // namespace tolvex
