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

ProgramRun runProgram(const std::string& arguments, const std::string& environment = "") {
    test::TempDir folder;
    const auto errPath = folder / "stderr";
    const test::CommandResult result =
        runCommand(environment + " " + test::shellQuote(TOLVEX_MAIL_PROGRAM) + " " + arguments +
                   " </dev/null 2>" + test::shellQuote(errPath.string()));
    std::ifstream errFile(errPath);
    std::stringstream err;
    err << errFile.rdbuf();
    return {result.exitCode, result.output, err.str()};
}

const std::string windowApp = "tolvex-mail: the window app is not available in this build yet.\n";
const std::string terminalClient = "tolvex-mail: the terminal client is not available in this build yet.\n";
const std::string agentServer = "tolvex-mail mcp: the agent server is not available in this build yet.\n";
const std::string commandLine = "tolvex-mail: the command line is not available in this build yet.\n";

TEST(Modes, FirstArgumentChoosesTheMode) {
    struct Case {
        std::string arguments;
        std::string refusal;
    };
    const Case cases[] = {
        {"", windowApp},
        {"--TUI", windowApp},
        {"-tui", windowApp},
        {"--tuix", windowApp},
        {"-psn_0_1234", windowApp},
        {"x --tui", windowApp},
        {"--tui", terminalClient},
        {"--tui --mcp", terminalClient},
        {"--mcp", agentServer},
        {"--mcp --tui", agentServer},
        {"--cli", commandLine},
        {"--cli a b", "tolvex-mail: the command line is not available in this build yet (command: a b).\n"},
        {"--cli list --unread",
         "tolvex-mail: the command line is not available in this build yet (command: list --unread).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("arguments: " + c.arguments);
        const ProgramRun run = runProgram(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.refusal);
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
