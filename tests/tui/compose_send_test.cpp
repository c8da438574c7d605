// Writing and sending a message in the running terminal client, against Dovecot and an SMTP server on
// 127.0.0.1: the send waits out its undo window, and "z" in that window takes it back.
#include "client_fixture.h"
#include "net/smtp/smtp_test_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

class ComposeSend : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ClientFixture::peersPresent()) {
            TOLVEX_PEER_MISSING("tmux or gnome-keyring is missing");
        }
        client = std::make_unique<ClientFixture>();
        smtp = std::make_unique<SMTPTestPeer>(SMTPTestPeer::Security::none, "PLAIN,LOGIN");
        client->addDovecotAccount(smtp->port());
        client->dovecot->save("alice", "INBOX",
                              "From: Ann <ann@example.org>\r\nTo: alice@example.com\r\nSubject: Hello\r\n"
                              "Message-ID: <hello@example.org>\r\n\r\nHi.\r\n");
        pane = client->start(client->recordedRun(), 120, 40);
        ASSERT_TRUE(pane->waitForText("Hello", 60s)) << pane->screen();
    }

    // "c", then the fields in Tab order, then Ctrl-S and "y".
    void writeAndSend(const std::string& subject) {
        pane->sendKeys("c");
        ASSERT_TRUE(pane->waitForText("New message", 30s)) << pane->screen();
        pane->sendKeys("bob@example.net", true);
        pane->sendKeys("Tab");
        pane->sendKeys("Tab");
        pane->sendKeys("Tab");
        pane->sendKeys(subject, true);
        pane->sendKeys("Tab");
        pane->sendKeys("See you at noon.", true);
        pane->sendKeys("C-s");
        ASSERT_TRUE(pane->waitForText("Send \"" + subject + "\" to bob@example.net?", 30s)) << pane->screen();
        pane->sendKeys("y");
        ASSERT_TRUE(pane->waitForText("Sending in 10 seconds · z to undo", 30s)) << pane->screen();
    }

    bool waitForMessages(std::size_t count, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (smtp->messages().size() < count) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    std::unique_ptr<ClientFixture> client;
    std::unique_ptr<SMTPTestPeer> smtp;
    std::unique_ptr<TmuxSession> pane;
};

TEST_F(ComposeSend, ASentMessageGoesOutAfterItsUndoWindow) {
    const auto sent = std::chrono::steady_clock::now();
    writeAndSend("Lunch");
    ASSERT_TRUE(waitForMessages(1, 90s)) << smtp->log();
    const auto waited = std::chrono::steady_clock::now() - sent;
    EXPECT_GT(waited, 9s);
    EXPECT_LT(waited, 60s);
    const std::vector<ReceivedMessage> received = smtp->messages();
    EXPECT_NE(received.at(0).raw.find("Subject: Lunch"), std::string::npos) << received.at(0).raw;
    EXPECT_NE(received.at(0).raw.find("See you at noon."), std::string::npos);
}

TEST_F(ComposeSend, UndoInTheWindowTakesTheMessageBack) {
    writeAndSend("Never mind");
    pane->sendKeys("z");
    // Taken back from the outbox before it could go out, so it never will.
    ASSERT_TRUE(pane->waitForText("Sending cancelled", 30s)) << pane->screen();
    EXPECT_TRUE(smtp->messages().empty());
}

} // namespace
} // namespace tolvex::test
