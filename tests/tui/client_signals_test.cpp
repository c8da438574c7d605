// How the terminal client ends when it is not quit: by a signal, or when its terminal goes away; and that
// an agent's short look at the engine lock never keeps it from starting.
#include "client_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

class ClientSignals : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ClientFixture::peersPresent() ||
            runCommand("command -v python3 flock >/dev/null").exitCode != 0) {
            TOLVEX_PEER_MISSING("tmux, gnome-keyring, python3 or flock is missing");
        }
        client = std::make_unique<ClientFixture>();
    }

    // Runs the launcher on pseudo-terminals whose master side closes once the screen is entered.
    std::vector<nlohmann::json> hangUps(int runs) const {
        const CommandResult result =
            runCommand("env " + client->environment() + " python3 " + shellQuote(TUI_PTY_HANGUP) +
                       " --runs " + std::to_string(runs) + " -- " + shellQuote(TOLVEX_PROGRAM));
        std::vector<nlohmann::json> lines;
        std::stringstream output(result.output);
        for (std::string line; std::getline(output, line);) {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }

    bool lockIsFree() const {
        return runCommand("flock -n " + shellQuote((client->dataFolder() / "engine.lock").string()) + " true")
                   .exitCode == 0;
    }

    std::unique_ptr<ClientFixture> client;
};

TEST_F(ClientSignals, TermAndHangUpEndItByThatSignalWithTheTerminalRestored) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        std::filesystem::remove(client->root / "rc");
        const auto pane = client->start(client->recordedRun(), 100, 30);
        ASSERT_TRUE(pane->waitForText("tolvex", 60s)) << pane->screen();
        ASSERT_EQ(pane->format("#{alternate_on}"), "1");
        // The shell of the pane waits for the client and records how it ended.
        const CommandResult clientPID = runCommand("pgrep -P " + std::to_string(pane->panePID()));
        ::kill(std::stoi(clientPID.output), signal);
        ASSERT_TRUE(client->waitForRecordedExit(30s));
        EXPECT_EQ(client->recorded("rc"), std::to_string(128 + signal) + "\n");
        EXPECT_EQ(pane->format("#{alternate_on}"), "0");
        EXPECT_EQ(client->recorded("before"), client->recorded("after"));
        EXPECT_TRUE(lockIsFree());
    }
}

TEST_F(ClientSignals, ATerminalThatGoesAwayEndsItAndFreesTheLock) {
    const std::vector<nlohmann::json> runs = hangUps(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0]["entered"].get<bool>()) << runs[0].dump();
    EXPECT_EQ(runs[0]["status"], 0);
    // Ended by the hang-up itself, well before the driver's 10 seconds run out.
    EXPECT_LT(runs[0]["seconds"].get<double>(), 5.0);
    EXPECT_TRUE(lockIsFree());
}

TEST_F(ClientSignals, AnAgentProbingTheLockNeverKeepsItFromStarting) {
    const std::string lock = (client->dataFolder() / "engine.lock").string();
    const std::string pidFile = (client->root / "prober.pid").string();
    runCommand("setsid sh -c 'while :; do flock -n " + lock +
               " true; done' </dev/null >/dev/null 2>&1 & echo $! >" + shellQuote(pidFile));
    const std::vector<nlohmann::json> runs = hangUps(20);
    runCommand("kill $(cat " + shellQuote(pidFile) + ")");
    ASSERT_EQ(runs.size(), 20u);
    for (const nlohmann::json& run : runs) {
        EXPECT_TRUE(run["entered"].get<bool>()) << run.dump();
        EXPECT_EQ(run["status"], 0) << run.dump();
    }
}

} // namespace
} // namespace tolvex::test
