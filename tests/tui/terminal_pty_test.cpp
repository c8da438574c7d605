#include "tui/canvas.h"

#include "required_fixture.h"
#include "support/peer_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using test::runCommand;
using test::shellQuote;

// Bracketed paste goes on with the alternate screen, and off on every way out.
const std::string enterSequence = "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[?2004h";
const std::string restoreSequence = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";

struct PtyRun {
    std::string before;
    std::string after;
    int status = -1000; // negative: the signal that ended the program
    std::string output;
};

bool havePython() {
    return runCommand("command -v python3 >/dev/null 2>&1").exitCode == 0;
}

// Runs the probe on a fresh pseudo-terminal through the python driver.
PtyRun onPty(const std::vector<std::string>& probeArguments,
             const std::vector<std::string>& driverOptions = {}) {
    std::string command = "python3 " + shellQuote(TUI_PTY_DRIVE);
    for (const auto& option : driverOptions)
        command += " " + shellQuote(option);
    command += " -- " + shellQuote(TUI_TERMINAL_PROBE);
    for (const auto& argument : probeArguments)
        command += " " + shellQuote(argument);
    const auto result = runCommand(command);
    const auto start = result.output.rfind("\n{");
    const auto report = nlohmann::json::parse(
        result.output.substr(start == std::string::npos ? 0 : start + 1), nullptr, false);
    if (result.exitCode != 0 || report.is_discarded() || !report["status"].is_number()) {
        ADD_FAILURE() << "the pty driver failed: " << result.output;
        return {};
    }
    PtyRun run{report["before"], report["after"], report["status"], {}};
    const std::string hex = report["output"];
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        run.output += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return run;
}

// The output after the alternate screen was entered, up to where it was left.
std::string insideAlternateScreen(const std::string& output) {
    const auto entered = output.find(enterSequence);
    if (entered == std::string::npos)
        return "<never entered>";
    const auto from = entered + enterSequence.size();
    const auto left = output.find(restoreSequence, from);
    if (left == std::string::npos)
        return "<never left>";
    return output.substr(from, left - from);
}

class TerminalOnPty : public ::testing::Test {
protected:
    void SetUp() override { TOLVEX_REQUIRE_FIXTURE(havePython(), "python3"); }
};

TEST_F(TerminalOnPty, RestoreGivesBackTheSettingsAndTheScreen) {
    const auto run = onPty({"cycle"});
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(run.before.empty());
    EXPECT_EQ(run.after, run.before);
    EXPECT_EQ(insideAlternateScreen(run.output), "");
    EXPECT_TRUE(run.output.ends_with(restoreSequence));
}

TEST_F(TerminalOnPty, FatalEndsRestoreAndKeepTheSignalAsStatus) {
    const struct {
        std::string how;
        int signal;
    } cases[] = {
        {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"INT", SIGINT}, {"QUIT", SIGQUIT}, {"SEGV", SIGSEGV},
        {"ABRT", SIGABRT}, {"BUS", SIGBUS}, {"FPE", SIGFPE}, {"ILL", SIGILL},   {"throw", SIGABRT},
    };
    for (const auto& c : cases) {
        const auto run = onPty({"die", c.how});
        EXPECT_EQ(run.status, -c.signal) << c.how;
        EXPECT_EQ(run.after, run.before) << c.how;
        EXPECT_EQ(insideAlternateScreen(run.output), "") << c.how;
    }
}

TEST_F(TerminalOnPty, RestoreWithoutEnterOrTwiceWritesNothing) {
    EXPECT_EQ(onPty({"restore-only"}).output, "done");
    const auto twice = onPty({"restore-twice"});
    EXPECT_EQ(twice.after, twice.before);
    EXPECT_TRUE(twice.output.ends_with(restoreSequence + "||")) << twice.output;
}

TEST_F(TerminalOnPty, PresentWritesWhatChangedAndPlacesTheCursor) {
    // The first frame whole with its cursor; the same frame without one only hides the cursor; the
    // same again writes nothing; then only the changed cell.
    const std::string frame = "\x1b[?25l" + Canvas(2, 1).ansiText();
    const auto run = onPty({"present"});
    EXPECT_EQ(insideAlternateScreen(run.output),
              frame + "\x1b[1;1H\x1b[?25h" + "\x1b[?25l" + "\x1b[?25l\x1b[1;2H\x1b[0mx\x1b[0m");
}

TEST_F(TerminalOnPty, KeysArriveRawAndBadInputDoesNotStopTheReader) {
    const auto run = onPty({"keys"}, {"--send", "611b5b41c3a9", "--send", "8061", "--send", "ff", "--send",
                                      "1b5b333b357e78", "--send", "03", "--send", "71"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.after, run.before);
    // No echo, no line buffering, Control-C as a key.
    EXPECT_EQ(insideAlternateScreen(run.output), "ready"
                                                 "char:a;up;char:\u00E9;char:x;ctrl:c;char:q;");
}

TEST_F(TerminalOnPty, ACharacterSplitBetweenTwoReadsArrivesWhole) {
    // U+4E2D in two writes, then a start that is never finished before "a", then the rest of U+1F44D.
    const auto run = onPty({"keys"}, {"--send", "e4b8", "--send", "ad", "--send", "c3", "--send", "61f09f",
                                      "--send", "918d", "--send", "71"});
    EXPECT_EQ(insideAlternateScreen(run.output), "ready"
                                                 "char:\u4E2D;char:a;char:\U0001F44D;char:q;");
}

TEST_F(TerminalOnPty, APasteArrivesAsOneKeyAcrossReads) {
    const auto run = onPty({"keys"}, {"--send", "611b5b3230307e6e616d650976616c75650d616c", "--send",
                                      "70686109311b5b3230", "--send", "317e71"});
    EXPECT_EQ(insideAlternateScreen(run.output), "ready"
                                                 "char:a;paste:name\tvalue\nalpha\t1;char:q;");
}

TEST_F(TerminalOnPty, ReportsTheSizeAndItsChanges) {
    EXPECT_EQ(onPty({"size"}).output, "120x40 interactive");
    const auto resized = onPty({"resize"}, {"--resize", "132x43"});
    EXPECT_EQ(insideAlternateScreen(resized.output), "readyresized:132x43;");
}

TEST(Terminal, OffATerminal) {
    const auto probe = shellQuote(TUI_TERMINAL_PROBE);
    EXPECT_EQ(runCommand(probe + " size </dev/null | cat").output, "100x30 not interactive");
    // Raw mode fails with the system's text; the screen is still entered, for the caller to restore.
    EXPECT_EQ(runCommand(probe + " status </dev/null | cat").output,
              enterSequence + "raw=0 owns=0 error=" + std::strerror(ENOTTY) + restoreSequence);
}

} // namespace
} // namespace tolvex
