// The terminal client in tmux while its Dovecot is stopped and started again: the footer shows that the
// account is not connected and the sidebar keeps saying so through keys pressed, with the account's
// folders and counts, an archive and a flag made meanwhile reach the server after the reconnect,
// new mail is listed, and a restarted client still shows both changes.
#include "client_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

std::string note(int n) {
    return "From: Dee <dee@example.org>\r\nTo: alice@example.com\r\nSubject: Note " + std::to_string(n) +
           "\r\nDate: Mon, 2 Mar 2026 10:0" + std::to_string(n) + ":00 +0000\r\nMessage-ID: <back" +
           std::to_string(n) +
           "@example.org>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody of note " +
           std::to_string(n) + ".\r\n";
}

bool has(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

int lines(const std::string& text) {
    return int(std::count(text.begin(), text.end(), '\n'));
}

int signIns(const DovecotServer& dovecot) {
    const std::string log = dovecot.log();
    int count = 0;
    for (auto at = log.find("Login: user=<alice>"); at != std::string::npos;
         at = log.find("Login: user=<alice>", at + 1)) {
        ++count;
    }
    return count;
}

// Polls `done` every 200 ms until it holds or `timeout` has passed.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

TEST(ClientReconnect, AStoppedServerIsShownAndWhatWasDoneMeanwhileReachesItOnceItIsBack) {
    if (!ClientFixture::peersPresent()) {
        TOLVEX_PEER_MISSING("tmux or gnome-keyring is missing");
    }
    ClientFixture client;
    client.addDovecotAccount();
    DovecotServer& dovecot = *client.dovecot;
    dovecot.save("alice", "INBOX", note(1));
    dovecot.save("alice", "INBOX", note(2));
    const auto search = [&](const std::string& query) {
        return lines(dovecot.doveadm("search -u alice " + query));
    };

    auto pane = client.start(client.recordedRun(), 120, 40);
    ASSERT_TRUE(pane->waitForText("Note 1", 60s)) << pane->screen();
    // The first sync's notice goes at the next key, as every notice does.
    ASSERT_TRUE(pane->waitForText("2 new for alice@example.com", 10s)) << pane->screen();
    pane->sendKeys("?");
    pane->sendKeys("?");
    EXPECT_TRUE(waitUntil([&] { return !has(pane->screen(), "new for"); }, 5s)) << pane->screen();

    dovecot.stop();
    ASSERT_TRUE(pane->waitForText("alice@example.com: could not connect, retrying", 60s)) << pane->screen();
    // While away the account keeps its folders and counts, and says it is not connected.
    const auto away = [&](const std::string& screen) {
        return has(screen, "not connected") && has(screen, "  Sent ") && has(screen, "  Archive ");
    };
    EXPECT_TRUE(away(pane->screen())) << pane->screen();
    EXPECT_TRUE(has(pane->screen(), "2 unread")) << pane->screen();
    // Archive one message and flag the other while the server is away.
    pane->sendKeys("j");
    pane->sendKeys("e");
    ASSERT_TRUE(pane->waitForText("Archived · z to undo", 10s)) << pane->screen();
    pane->sendKeys("s");
    ASSERT_TRUE(pane->waitForText("Flagged · z to undo", 10s)) << pane->screen();
    EXPECT_EQ(pane->screen().find("failed"), std::string::npos) << pane->screen();
    // The keys took the footer's status away; the account's state stays in the sidebar.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(away(pane->screen())) << pane->screen();

    const int before = signIns(dovecot);
    dovecot.start();
    // Signed in again within the first retry wait (30 seconds) after its return.
    EXPECT_TRUE(waitUntil([&] { return signIns(dovecot) > before; }, 40s)) << pane->screen();
    EXPECT_TRUE(waitUntil([&] { return !has(pane->screen(), "not connected"); }, 30s)) << pane->screen();
    EXPECT_TRUE(waitUntil([&] { return search("mailbox Archive all") == 1; }, 30s)) << pane->screen();
    EXPECT_TRUE(waitUntil([&] { return search("mailbox INBOX flagged") == 1; }, 30s)) << pane->screen();
    EXPECT_EQ(search("mailbox INBOX all"), 1);

    dovecot.save("alice", "INBOX", note(3));
    EXPECT_TRUE(pane->waitForText("Note 3", 30s)) << pane->screen();
    pane->sendKeys("q");
    ASSERT_TRUE(client.waitForRecordedExit(30s));
    EXPECT_EQ(client.recorded("rc"), "0\n");

    // Started again: the rows still hold the archive and the flag.
    std::filesystem::remove(client.root / "rc");
    pane = client.start(client.recordedRun(), 120, 40);
    ASSERT_TRUE(pane->waitForText("Note 3", 60s)) << pane->screen();
    const std::string screen = pane->screen();
    EXPECT_NE(screen.find("⚑"), std::string::npos) << screen;
    const bool one = screen.find("Note 1") != std::string::npos;
    const bool two = screen.find("Note 2") != std::string::npos;
    EXPECT_NE(one, two) << screen;
    pane->sendKeys("q");
    EXPECT_TRUE(client.waitForRecordedExit(30s));
}

} // namespace
} // namespace tolvex::test
