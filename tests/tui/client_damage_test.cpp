// The terminal client in tmux on a store whose write-ahead log is damaged while it runs: the first
// checkpoint that meets the damage puts it in the footer, naming the log, and it stays there.
#include "client_fixture.h"
#include "support/running_log_damage.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

std::string note(int n) {
    return "From: Ann <ann@example.org>\r\nTo: alice@example.com\r\nSubject: Note " + std::to_string(n) +
           "\r\nDate: Mon, 2 Mar 2026 10:0" + std::to_string(n) + ":00 +0000\r\nMessage-ID: <note" +
           std::to_string(n) + "@example.org>\r\nContent-Type: text/plain\r\n\r\nBody " + std::to_string(n) +
           ".\r\n";
}

TEST(ClientDamage, TheFooterShowsALogDamagedWhileTheClientRuns) {
    if (!ClientFixture::peersPresent()) {
        TOLVEX_PEER_MISSING("tmux or gnome-keyring is missing");
    }
    ClientFixture client;
    client.addDovecotAccount();
    for (int n = 1; n <= 3; ++n) {
        client.dovecot->save("alice", "INBOX", note(n));
    }
    const auto pane = client.start(client.recordedRun(), 160, 30);
    ASSERT_TRUE(pane->waitForText("Note 3", 60s)) << pane->screen();

    const std::optional<std::string> key = Keychain::system().readStoreKey();
    ASSERT_TRUE(key);
    const RunningLogDamage damage(client.dataFolder() / "mail.sqlite", Bytes(key->begin(), key->end()));

    // Archiving writes to the store; its commit finds the log past its limit and starts a checkpoint.
    pane->sendKeys("e");
    ASSERT_TRUE(pane->waitForText("The mail database is damaged: frame", 60s)) << pane->screen();
    EXPECT_TRUE(pane->waitForText(damage.log().string(), 5s)) << pane->screen();
    // A key clears an ordinary error from the footer; the damage stays.
    pane->sendKeys("k");
    std::this_thread::sleep_for(1s);
    EXPECT_NE(pane->screen().find("The mail database is damaged"), std::string::npos) << pane->screen();
}

} // namespace
} // namespace tolvex::test
