// The terminal client run for real in tmux: refusals, the inbox of a real server, search, resizes, and
// quitting with the terminal as it was.
#include "client_fixture.h"
#include "support/held_file_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

// Runs the real client in a tmux pane against a Dovecot server and checks both ends: the text on
// the pane and what doveadm finds in alice's folders. This helper builds the mail; its Date rises
// by a minute with n, so message 9 is from 10:09 and message 60 from 11:00, the newest. Tests save
// mail first, start the client, wait for a known subject before pressing keys, and then poll the
// server, because changes reach it with a delay. A run through recordedRun leaves its exit code
// and the terminal's state before and after, which can be read once waitForRecordedExit returns.
std::string message(int n, const std::string& subject) {
    const std::string minute = (n % 60 < 10 ? "0" : "") + std::to_string(n % 60);
    return "From: Shop " + std::to_string(n) + " <shop" + std::to_string(n) +
           "@example.org>\r\nTo: alice@example.com\r\nSubject: " + subject + "\r\nDate: Mon, 2 Mar 2026 " +
           std::to_string(10 + n / 60) + ":" + minute + ":00 +0000\r\nMessage-ID: <m" + std::to_string(n) +
           "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody of message " +
           std::to_string(n) + ".\r\n";
}

// gtest builds a new object of this class for each test, so the client held here is not shared
// between tests.
class ClientTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ClientFixture::peersPresent()) {
            TOLVEX_PEER_MISSING("tmux or gnome-keyring is missing");
        }
        client = std::make_unique<ClientFixture>();
    }

    // Messages of a folder on the server.
    int count(const std::string& mailbox) const {
        // The search prints one line per matching message, so counting line ends counts messages,
        // and an empty folder gives 0.
        const std::string found =
            client->dovecot->doveadm("search -u alice mailbox " + shellQuote(mailbox) + " ALL");
        return int(std::count(found.begin(), found.end(), '\n'));
    }

    // Whether the folder on the server holds the message with this Message-ID.
    bool holds(const std::string& mailbox, const std::string& messageID) const {
        return !client->dovecot
                    ->doveadm("search -u alice mailbox " + shellQuote(mailbox) + " header Message-ID " +
                              shellQuote(messageID))
                    .empty();
    }

    // Asks before it looks at the clock, so the condition is tried at least once, even with a
    // timeout of zero. The deadline is checked only between tries: a slow condition can run past
    // it, and a late success still counts.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(200ms);
        }
        return true;
    }

    // Waits for exactly this number. A folder that passes through the number between two polls, or
    // already holds more, runs into the timeout.
    bool waitForCount(const std::string& mailbox, int expected, std::chrono::milliseconds timeout) const {
        return waitFor([&] { return count(mailbox) == expected; }, timeout);
    }

    std::unique_ptr<ClientFixture> client;
};

// The output is compared whole, with stderr merged in, so one extra line would fail the test. Exit
// code 2 sets this refusal apart from the one for a held lock, which is 1. The missing
// terminal.log shows that the refusal comes before the log is opened.
TEST_F(ClientTmux, WithoutATerminalItRefusesAtOnce) {
    const CommandResult run =
        runCommand("env " + client->environment() + " " + shellQuote(TOLVEX_PROGRAM) + " </dev/null 2>&1");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "tolvex: run this in a terminal.\n");
    EXPECT_FALSE(std::filesystem::exists(client->dataFolder() / "terminal.log"));
}

TEST_F(ClientTmux, WhileAnotherProcessHoldsTheEngineLockItRefusesOnScreen) {
    // Held as the window app holds it.
    const test::HeldFileLock holder(client->dataFolder() / "engine.lock");
    // Without the lock the client would simply start, and the wait for its exit below would use up
    // its full 60 seconds.
    ASSERT_TRUE(holder.held());

    const auto pane = client->start(client->recordedRun(), 120, 40);
    // The screen is read only after the exit, so the refusal has to be text that stays on the pane
    // once the client has gone.
    ASSERT_TRUE(client->waitForRecordedExit(60s));
    EXPECT_EQ(client->recorded("rc"), "1\n");
    EXPECT_NE(pane->screen().find("tolvex: Tolvex Mail is open in its window. Quit it first"),
              std::string::npos)
        << pane->screen();
    EXPECT_FALSE(std::filesystem::exists(client->dataFolder() / "terminal.log"));
}

TEST_F(ClientTmux, ShowsTheInboxSearchesFollowsResizesAndQuitsCleanly) {
    client->addDovecotAccount();
    for (int n = 1; n <= 60; ++n) {
        // Every tenth message is an invoice: 10, 20, 30, 40, 50 and 60. The other 54 are notes,
        // which the search for "invoice" must hide.
        client->dovecot->save(
            "alice", "INBOX",
            message(n, n % 10 == 0 ? "Invoice " + std::to_string(n) : "Note " + std::to_string(n)));
    }

    // A log left readable by others from before: truncated and made private.
    const std::filesystem::path log = client->dataFolder() / "terminal.log";
    // The unnamed stream closes at the end of this statement, so the old line is on disk before
    // the mode changes and the client starts.
    std::ofstream(log) << "an old run\n";
    std::filesystem::permissions(log, std::filesystem::perms(0644));

    const auto pane = client->start(client->recordedRun(), 120, 40);
    // Note 59 is the marker throughout this test: it is new enough to be near the top, and it must
    // still be in the inbox after the archive keys.
    ASSERT_TRUE(pane->waitForText("Note 59", 60s)) << pane->screen();
    EXPECT_EQ(pane->format("#{alternate_on}"), "1");
    EXPECT_EQ(fileText(log).find("an old run"), std::string::npos);
    // Only the nine permission bits are compared, and they must be exactly 0600.
    EXPECT_EQ(std::filesystem::status(log).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // "j e" archives the first message on the server once its undo window has passed; "e z" takes the
    // next archive back before anything reaches the server. An archive of the last message, made after
    // the undo, reaches the server after the taken-back one would have.
    pane->sendKeys("j");
    pane->sendKeys("e");
    // The first archive has to arrive before the next keys are sent, so that the later counts
    // depend only on the undone archive and the last one.
    EXPECT_TRUE(waitForCount("Archive", 1, 60s)) << pane->screen();
    pane->sendKeys("e");
    pane->sendKeys("z");
    pane->sendKeys("G");
    pane->sendKeys("e");
    // Waits for message 1 by its Message-ID and not for a count of 2, which a failed undo could
    // also reach. Once message 1 is there, an archive that was not taken back would have arrived
    // too, making the counts 3 and 57 instead of 2 and 58.
    EXPECT_TRUE(waitFor([&] { return holds("Archive", "<m1@example.org>"); }, 60s)) << pane->screen();
    EXPECT_EQ(count("Archive"), 2);
    EXPECT_EQ(count("INBOX"), 58);

    pane->sendKeys("/");
    pane->sendKeys("invoice", true);
    ASSERT_TRUE(pane->waitForText("Search: invoice", 30s)) << pane->screen();
    // The rows are waited for separately from the search line, as seeing the line does not prove
    // that the list has been filtered.
    EXPECT_TRUE(pane->waitWhileText("Note 59", 30s)) << pane->screen();
    // Invoice 50 was not touched by the archive keys, whereas message 60 has already left the
    // inbox.
    EXPECT_NE(pane->screen().find("Invoice 50"), std::string::npos);
    pane->sendKeys("Escape");
    ASSERT_TRUE(pane->waitForText("Note 59", 30s)) << pane->screen();
    EXPECT_EQ(pane->screen().find("Search: invoice"), std::string::npos);

    struct Size {
        int columns;
        int rows;
        const char* shows;
    };
    // The last size has just enough rows but is one column short of 40, so the width alone brings
    // up the notice. The notice is cut to fit: 38 characters and the ellipsis fill the 39 columns.
    for (const Size size : {Size{100, 30, "Note 59"}, Size{79, 24, "Note 59"},
                            Size{39, 12, "Make the window larger (at least 40×12…"}}) {
        pane->resize(size.columns, size.rows);
        EXPECT_TRUE(pane->waitForText(size.shows, 30s)) << size.columns << "×" << size.rows << "\n"
                                                        << pane->screen();
    }
    pane->resize(120, 40);

    pane->sendKeys("q");
    ASSERT_TRUE(client->waitForRecordedExit(30s));
    EXPECT_EQ(client->recorded("rc"), "0\n");
    // tmux reports 1 while a pane shows the alternate screen, so 0 means the client has left it.
    EXPECT_EQ(pane->format("#{alternate_on}"), "0");
    EXPECT_EQ(client->recorded("before"), client->recorded("after"));
}

TEST_F(ClientTmux, WhileItRunsTheCommandLineReachesTheServerThroughIt) {
    client->addDovecotAccount();
    for (int n = 1; n <= 3; ++n) {
        client->dovecot->save("alice", "INBOX", message(n, "Note " + std::to_string(n)));
    }
    std::filesystem::create_directories(client->root / "config" / "TolvexMail");
    // Written before the client starts, so the setting is in place for the client and for each
    // command run beside it.
    std::ofstream(client->root / "config" / "TolvexMail" / "settings.json")
        << R"({"agentsAllowScripts": true})";
    const auto pane = client->start(client->recordedRun(), 120, 40);
    ASSERT_TRUE(pane->waitForText("Note 3", 60s)) << pane->screen();

    // Standard input is not a terminal here either, but with arguments the program must do its
    // work and not refuse as the bare program does. Errors are merged into the output so that a
    // failed check can print them.
    const auto command = [&](const std::string& arguments) {
        return runCommand("env " + client->environment() + " " + shellQuote(TOLVEX_PROGRAM) + " " +
                          arguments + " </dev/null 2>&1");
    };
    const CommandResult listed = command("list --json");
    // Stops before the parse: the output of a failed command may be an error text, on which the
    // JSON parser would throw.
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::map<std::string, std::int64_t> ids;
    const nlohmann::json list = nlohmann::json::parse(listed.output);
    for (const nlohmann::json& entry : list.at("messages")) {
        ids[entry.at("subject").get<std::string>()] = entry.at("id").get<std::int64_t>();
    }
    // The map is keyed by subject, so equal subjects would collapse into one entry. Three entries
    // mean that all three notes were listed.
    ASSERT_EQ(ids.size(), 3u) << listed.output;

    const CommandResult flagged = command("flag " + std::to_string(ids.at("Note 2")));
    EXPECT_EQ(flagged.exitCode, 0) << flagged.output;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string found;
    // The command's exit code does not show that the flag has reached the server, so Dovecot
    // itself is asked until it finds a flagged message. The last answer is kept outside the loop
    // for the check that follows.
    while (std::chrono::steady_clock::now() < deadline) {
        found = client->dovecot->doveadm("search -u alice mailbox INBOX FLAGGED");
        if (!found.empty()) {
            break;
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), 1) << found;

    // Taken just before the command, so the time includes starting the process as well as fetching
    // the body.
    const auto started = std::chrono::steady_clock::now();
    const CommandResult read = command("read " + std::to_string(ids.at("Note 1")));
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find("Body of message 1."), std::string::npos) << read.output;
    // The body comes from the running client, not from the end of the command's wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // Quits only now, since the commands above need the client to be running.
    pane->sendKeys("q");
    EXPECT_TRUE(client->waitForRecordedExit(30s));
}

} // namespace
} // namespace tolvex::test
