// The mode chosen by the first argument, the exit statuses, and nothing but protocol on standard output.
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tolvex {
namespace {

using test::runCommand;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program away from the user's own files and keyring: a home, data folder and runtime folder of
// its own, and a session bus address where nothing listens.
ProgramRun runProgram(const std::string& arguments, const std::string& environment = "") {
    test::TempDir folder;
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
    return {result.exitCode, result.output, err.str()};
}

const std::string windowApp = "tolvex-mail: the window app is not available in this build yet.\n";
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
        {"", windowApp},
        {"--TUI", windowApp},
        {"-tui", windowApp},
        {"--tuix", windowApp},
        {"-psn_0_1234", windowApp},
        {"x --tui", windowApp},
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
        const ProgramRun run = runProgram(c.arguments);
        EXPECT_EQ(run.status, c.status);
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
