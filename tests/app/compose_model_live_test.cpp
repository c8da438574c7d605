// Drafts and sending from the model against a real Dovecot and a real SMTP server (aiosmtpd), both on
// 127.0.0.1. The model's waits run on virtual time; the servers are real.
#include "app/compose_fixture.h"
#include "net/imap/live_imap_session.h"
#include "net/smtp/live_smtp_transport.h"
#include "net/smtp/smtp_test_peer.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tolvex::test {
namespace {

// The full address is the account's id in the model and the store. The servers are given the bare
// login name "alice" instead, so the two must not be swapped.
constexpr const char* alice = "alice@example.test";

// Each line: the flags of one message in Drafts (the session flag \Recent left out), "|" and its subject, as
// Python's imaplib reads them.
const char* const listDrafts = R"py(
import email, imaplib, ssl, sys
imap = imaplib.IMAP4_SSL("127.0.0.1", int(sys.argv[1]), ssl_context=ssl.create_default_context(cafile=sys.argv[2]))
imap.login("alice", "secret")
imap.select("Drafts", readonly=True)
for uid in imap.uid("SEARCH", None, "ALL")[1][0].split():
    fetched = imap.uid("FETCH", uid, "(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])")[1][0]
    flags = sorted(f.decode() for f in imaplib.ParseFlags(fetched[0]) if f != b"\\Recent")
    print(" ".join(flags) + "|" + email.message_from_bytes(fetched[1]).get("Subject", ""))
imap.logout()
)py";

class ComposeModelLive : public ::testing::Test {
protected:
    // Starts both servers first, since their ports and the certificate path go into the sessions
    // and the account settings. An exception from either start is turned into a single message
    // that names the cause.
    void SetUp() override {
        try {
            dovecot_ = std::make_unique<DovecotServer>();
            smtpPeer_ = std::make_unique<SMTPTestPeer>(SMTPTestPeer::Security::none, "PLAIN,LOGIN");
        } catch (const std::exception& error) {
            TOLVEX_PEER_MISSING(std::string("Dovecot or the SMTP peer could not be started: ") +
                                error.what());
        }
        // One ledger over the fixture's store is shared by the IMAP and SMTP connections, so both
        // record under the same account.
        auto ledger = std::make_shared<NetworkLedger>(fixture_.store);
        const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
            {"127.0.0.1", dovecot_->imapsPort(), TransportSecurity::implicitTLS}, "alice", "secret", ledger,
            alice, TLSSettings{dovecot_->certificatePath()});
        // LiveIMAPSession::connect hands out a shared pointer, while attach is given sole
        // ownership. A second session is therefore built from the server, endpoint, ledger and
        // account id of the connected one.
        auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                         connected->ledger(), connected->accountID());
        // Plain text matches the peer, which was started with Security::none. The account settings
        // below repeat the same endpoint, because the port is only known once the peer runs.
        auto smtp = std::make_unique<LiveSMTPTransport>(
            ServerEndpoint{"127.0.0.1", smtpPeer_->port(), TransportSecurity::plainText}, "alice",
            "secret-pw", ledger, alice);
        AccountConfig config = ComposeFixture::account(alice, true, "Alice");
        config.smtp = ServerEndpoint{"127.0.0.1", smtpPeer_->port(), TransportSecurity::plainText};
        account_ = fixture_.attach(config, std::move(session), std::move(smtp));
    }

    // Asks the server through Python's IMAP client, so the result does not depend on the client
    // under test. The "-" makes Python read the script from standard input, with the port and
    // certificate path as its arguments. The script opens the folder read-only and fetches with
    // PEEK, so looking does not set \Seen and change the flags being checked.
    std::vector<std::string> serverDrafts() const {
        const CommandResult listed =
            runCommand("/usr/bin/python3 - " + std::to_string(dovecot_->imapsPort()) + " " +
                           shellQuote(dovecot_->certificatePath().string()),
                       listDrafts);
        // The script's output goes into the failure message, since a script that broke off would
        // otherwise look like an empty folder.
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        std::vector<std::string> lines;
        std::istringstream stream(listed.output);
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The search prints one line for each matching message, so counting the lines that are not
    // empty gives the number of messages.
    int serverCount(const std::string& mailbox) const {
        std::istringstream lines(dovecot_->doveadm("search -u alice mailbox " + mailbox + " all"));
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            count += line.empty() ? 0 : 1;
        }
        return count;
    }

    // The hidden recipient is there for the Bcc check: it must get the message without being named
    // in it.
    OutgoingMessage message(const std::string& subject) const {
        OutgoingMessage written = composed(alice, subject, {"bo@example.test"});
        written.bcc = {MailAddress::make(std::nullopt, "hidden@example.test")};
        return written;
    }

    ComposeFixture fixture_;
    std::unique_ptr<DovecotServer> dovecot_;
    std::unique_ptr<SMTPTestPeer> smtpPeer_;
    ComposeAccount account_;
};

TEST_F(ComposeModelLive, EachUploadReplacesTheOneServerCopyOfTheDraft) {
    fixture_.run(AppModel::saveDraft(fixture_.model, message("Plans"), alice));
    fixture_.loop.runUntilIdle();
    // The flags are sorted and joined by a space before the bar, so the whole line can be compared
    // as text.
    EXPECT_EQ(serverDrafts(), std::vector<std::string>{"\\Draft \\Seen|Plans"});
    ASSERT_EQ(fixture_.model->drafts->size(), 1u);
    const std::int64_t id = fixture_.model->drafts->front().id;

    // Saving the record changes the local row only; the server copy follows with the separate
    // upload. The single line expected afterwards shows that the old copy was replaced and not
    // joined by a second one.
    EXPECT_TRUE(fixture_.run(AppModel::saveDraftRecord(fixture_.model, id, message("Plans for Friday"))));
    fixture_.model->uploadDraftToServer(id);
    fixture_.loop.runUntilIdle();
    EXPECT_EQ(serverDrafts(), std::vector<std::string>{"\\Draft \\Seen|Plans for Friday"});
    // Uploading again without an edit must also leave one copy, so the link has to point to the
    // copy made by the upload before.
    fixture_.model->uploadDraftToServer(id);
    fixture_.loop.runUntilIdle();
    EXPECT_EQ(serverDrafts(), std::vector<std::string>{"\\Draft \\Seen|Plans for Friday"});
    EXPECT_FALSE(fixture_.model->lastError->has_value()) << *fixture_.model->lastError.get();

    // Sending it removes the copy.
    ASSERT_TRUE(fixture_.run(AppModel::sendDraft(fixture_.model, id, message("Plans for Friday"))));
    // Eleven seconds take the clock past the flush, which comes about 10.5 seconds after sending.
    fixture_.advanceTo(fixture_.elapsed() + 11);
    // Runs the account's queued changes without delay, so the removal of the draft's copy reaches
    // the server before it is listed again.
    fixture_.model->startDelayedAccountTask(alice, 0, AppModel::AccountWork::commitChanges);
    fixture_.loop.runUntilIdle();
    EXPECT_TRUE(serverDrafts().empty());
}

TEST_F(ComposeModelLive, ASentMessageReachesTheServerAfterItsUndoWindowWithoutBccAndIsFiledInSent) {
    const std::int64_t id = *fixture_.run(AppModel::createDraft(fixture_.model, std::nullopt));
    ASSERT_TRUE(fixture_.run(AppModel::sendDraft(fixture_.model, id, message("Quarterly numbers"))));
    // Creating the draft and sending it may have used up virtual time, so the later moments are
    // measured from here.
    const double sentAt = fixture_.elapsed();

    // Nothing may leave at 10.4 seconds and the message must be out by 10.6, which puts the flush
    // between the two.
    fixture_.advanceTo(sentAt + 10.4);
    EXPECT_TRUE(smtpPeer_->messages().empty());
    fixture_.advanceTo(sentAt + 10.6);
    const std::vector<ReceivedMessage> received = smtpPeer_->messages();
    ASSERT_EQ(received.size(), 1u) << smtpPeer_->log();
    EXPECT_EQ(fixture_.model->status.get(), "Message sent");
    EXPECT_NE(received[0].raw.find("Subject: Quarterly numbers"), std::string::npos);
    // No Bcc header may reach the recipients, yet the hidden address has to appear in what the
    // peer recorded, because SMTP names each recipient separately from the message text.
    EXPECT_EQ(received[0].raw.find("\nBcc:"), std::string::npos) << received[0].raw;
    EXPECT_NE(received[0].record.dump().find("hidden@example.test"), std::string::npos) << received[0].record;
    EXPECT_EQ(serverCount("Sent"), 1);

    // The copy in Sent is already on the server, but the local store learns of it only from a sync
    // about two seconds after the flush, near 12.5.
    fixture_.advanceTo(sentAt + 12.6);
    const std::vector<StoredMessage> sent = fixture_.store->fetchMessages(alice, "Sent", 10);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].subject, "Quarterly numbers");
}

TEST_F(ComposeModelLive, AnUndoWithinTheWindowSendsNothing) {
    ASSERT_TRUE(fixture_.run(AppModel::sendOutgoing(fixture_.model, message("Oops"), alice)));
    // The ticket is copied out of the offer first, as the offer may not outlast the cancellation.
    const SendTicket ticket = fixture_.model->undoOffer.get()->target.send;
    fixture_.advanceTo(fixture_.elapsed() + 5);
    fixture_.run(AppModel::cancelSend(account_.syncer, ticket.outgoingID, fixture_.model));
    EXPECT_EQ(fixture_.model->status.get(), "Sending cancelled");
    EXPECT_TRUE(fixture_.model->draftToOpen->has_value());
    // Another minute goes far beyond the moment the message would have left, so a flush that still
    // ran would be noticed.
    fixture_.advanceTo(fixture_.elapsed() + 60);
    EXPECT_TRUE(smtpPeer_->messages().empty());
    EXPECT_EQ(serverCount("Sent"), 0);
}

} // namespace
} // namespace tolvex::test
