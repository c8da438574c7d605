// The outbox against a real SMTP server (aiosmtpd), and drafts and server search against a real Dovecot,
// both on 127.0.0.1 and started by the test.
#include "net/imap/live_imap_session.h"
#include "net/network_ledger.h"
#include "net/smtp/live_smtp_transport.h"
#include "net/smtp/smtp_test_peer.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"
#include "sync/fake_imap_session.h"
#include "sync/syncer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace tolvex::test {
namespace {

using std::chrono::seconds;

// Sending through the real transport; the Sent copy goes to a scripted IMAP session.
class OutboxLiveSMTP : public ::testing::Test {
protected:
    // Puts the syncer together from a real store, a real SMTP transport and a fake IMAP session.
    // The raw pointer fake_ is taken before the session is moved into the syncer, because the
    // syncer owns it from then on and the tests still need to look inside.
    OutboxLiveSMTP()
        : store_(std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), syncerTestKey())) {
        auto fake = std::make_unique<FakeIMAPSession>();
        fake_ = fake.get();
        fake_->addFolder({"Sent", FolderRole::sent, true});
        // The Sent folder exists on both sides: in the fake session, which receives the copy, and
        // in the store with the role "sent".
        store_->saveFolders({storedFolder(account, "Sent", std::string("sent"))});
        auto smtp = std::make_unique<LiveSMTPTransport>(
            ServerEndpoint{"127.0.0.1", peer_.port(), TransportSecurity::plainText}, "alice", "secret-pw",
            std::make_shared<NetworkLedger>(store_), account);
        syncer_ = std::make_unique<AccountSyncer>(account, store_, std::move(fake),
                                                  MailHTMLPipeline::standard(), 200, std::move(smtp), true);
    }

    static constexpr const char* account = "alice@example.test";
    // The order of these members matters. peer_ is running before the constructor body asks for
    // its port, and folder_ exists before store_ opens a file in it. Destruction goes the other
    // way, so syncer_ goes first, while the store, the folder and the peer are still there.
    SMTPTestPeer peer_{SMTPTestPeer::Security::none, "PLAIN,LOGIN"};
    TempDir folder_;
    std::shared_ptr<MailStore> store_;
    FakeIMAPSession* fake_ = nullptr;
    std::unique_ptr<AccountSyncer> syncer_;
};

OutgoingMessage liveMessage(const std::string& subject, const std::string& to = "bo@example.test") {
    return OutgoingMessage::make(MailAddress::make("Alice", "alice@example.test"),
                                 {MailAddress::make(std::nullopt, to)}, {}, {}, subject, "Hello.\n", {},
                                 std::nullopt, {});
}

TEST_F(OutboxLiveSMTP, AQueuedMessageGoesOutAfterItsUndoWindowAndIsFiledInSent) {
    // Taken before queueing, so it is never later than the moment the ten-second undo window
    // starts.
    const Timestamp queuedAt = currentTimestamp();
    syncer_->enqueueSend(liveMessage("Quarterly numbers"));

    // The message is not due yet, and an empty SendResult means nothing was sent, put off or
    // returned to drafts.
    EXPECT_EQ(syncer_->flushOutbox(queuedAt), SendResult{});
    EXPECT_TRUE(peer_.messages().empty());

    // Eleven seconds is the ten-second window plus one second for the time that passes between
    // reading the clock and queueing.
    const SendResult result = syncer_->flushOutbox(queuedAt + seconds(11));
    // A returned draft carries the reason in its note, so a failed run shows what went wrong and
    // not just a wrong count.
    for (const SendResult::ReturnedDraft& returned : result.returnedToDrafts)
        ADD_FAILURE() << returned.note;
    EXPECT_EQ(result.sent, 1);
    EXPECT_TRUE(result.sentCopyFailures.empty());
    ASSERT_EQ(peer_.messages().size(), 1u);
    EXPECT_NE(peer_.messages()[0].raw.find("Quarterly numbers"), std::string::npos);
    EXPECT_EQ(fake_->folder("Sent").messages.size(), 1u);
    EXPECT_TRUE(store_->fetchOutgoing(account).empty());
}

// Covers two failures with opposite outcomes: a busy server leaves the message queued for another
// try, while a connection lost after the message text makes it a draft, since the server may
// already have accepted it.
TEST_F(OutboxLiveSMTP, ServerFailuresRetryOrReturnTheMessageWithoutSendingItTwice) {
    syncer_->enqueueSend(liveMessage("Busy", "busy-451@example.test"));
    // Cut to milliseconds because the retry time is compared exactly below. Eleven seconds ahead
    // is past the undo window of both messages as long as the second one is queued within a second
    // of this line.
    const Timestamp now =
        std::chrono::time_point_cast<std::chrono::milliseconds>(currentTimestamp() + seconds(11));
    SendResult result = syncer_->flushOutbox(now);
    EXPECT_EQ(result.retrying, 1);
    ASSERT_EQ(result.retries.size(), 1u);
    EXPECT_EQ(result.retries[0].nextAttempt, now + seconds(30));
    ASSERT_EQ(store_->fetchOutgoing(account).size(), 1u);
    // The waiting message would be due again after 30 seconds, so it is removed. Otherwise the
    // flush one hour ahead at the end would try it again and not come back empty.
    store_->deleteOutgoing(*store_->fetchOutgoing(account)[0].id);

    syncer_->enqueueSend(liveMessage("Dropped", "drop-after-dot@example.test"));
    result = syncer_->flushOutbox(now);
    ASSERT_EQ(result.returnedToDrafts.size(), 1u);
    // rfind with position 0 only tests the start of the note, so the error text that follows the
    // fixed sentences does not matter.
    EXPECT_EQ(result.returnedToDrafts[0].note.rfind(
                  "The connection failed while sending, so this message may have been sent.", 0),
              0u);
    EXPECT_EQ(syncer_->flushOutbox(now + std::chrono::hours(1)), SendResult{});
    // Neither message was confirmed as sent, so neither may leave a copy in Sent.
    EXPECT_TRUE(fake_->folder("Sent").messages.empty());
}

// One Dovecot server is shared by the whole suite, while each test gets its own temporary store
// and ledger. What a test leaves on the server would reach the next one, which is why SetUp
// empties the mailboxes.
class OutboxLive : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dovecot_ = new DovecotServer(); }
    static void TearDownTestSuite() {
        delete dovecot_;
        dovecot_ = nullptr;
    }

    void SetUp() override {
        // Each test starts with empty folders.
        for (const char* folder : {"INBOX", "Sent", "Drafts"})
            dovecot_->doveadm(std::string("expunge -u alice mailbox ") + folder + " all");
        store_ = std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), syncerTestKey());
        ledger_ = std::make_shared<NetworkLedger>(store_);
    }

    // A syncer over a live session with the folders listed into the store.
    std::unique_ptr<AccountSyncer> makeSyncer() {
        const ServerEndpoint imap{"127.0.0.1", dovecot_->imapsPort(), TransportSecurity::implicitTLS};
        const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
            imap, "alice", "secret", ledger_, account, TLSSettings{dovecot_->certificatePath()});
        // connect returns a shared_ptr but the syncer takes sole ownership through a unique_ptr,
        // so a second session object is built from the server, endpoint, ledger and account ID of
        // the first.
        auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                         connected->ledger(), connected->accountID());
        // No SMTP transport is given, since these tests only upload drafts and search.
        auto syncer = std::make_unique<AccountSyncer>(account, store_, std::move(session),
                                                      MailHTMLPipeline::standard(), 200, nullptr, true);
        syncer->refreshFolders();
        return syncer;
    }

    // The number of messages in a mailbox of alice on the server.
    static int serverCount(const std::string& mailbox) {
        // doveadm search prints one line for each match, so counting the lines that are not empty
        // counts the messages; no output gives 0.
        std::istringstream lines(dovecot_->doveadm("search -u alice mailbox " + mailbox + " all"));
        int count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.empty() ? 0 : 1;
        return count;
    }

    static constexpr const char* account = "alice@example.test";
    static DovecotServer* dovecot_;
    TempDir folder_;
    std::shared_ptr<MailStore> store_;
    std::shared_ptr<NetworkLedger> ledger_;
};

DovecotServer* OutboxLive::dovecot_ = nullptr;

TEST_F(OutboxLive, TwoOverlappingDraftUploadsLeaveOneServerCopy) {
    std::unique_ptr<AccountSyncer> syncer = makeSyncer();
    const std::int64_t id = syncer->saveDraft(liveMessage("Draft plans"));
    std::thread first([&] { syncer->uploadDraft(id); });
    std::thread second([&] { syncer->uploadDraft(id); });
    first.join();
    second.join();
    // Each upload appended its own copy. The surplus one stays on the server until pending changes
    // are replayed, which brings the count from 2 to 1.
    EXPECT_EQ(serverCount("Drafts"), 2);
    syncer->replayPendingChanges(currentTimestamp() + seconds(60));
    EXPECT_EQ(serverCount("Drafts"), 1);

    // The one left is the linked one.
    const DraftRecord draft = *store_->fetchDraft(id);
    ASSERT_TRUE(draft.serverUID);
    const std::string uids = dovecot_->doveadm("fetch -u alice uid mailbox Drafts all");
    // doveadm prints the field as "uid: N", so finding the draft's serverUID shows that the replay
    // removed the other copy and kept the linked one.
    EXPECT_NE(uids.find("uid: " + std::to_string(*draft.serverUID)), std::string::npos) << uids;
}

TEST_F(OutboxLive, AServerSearchFindsAMessageThatWasNeverSynced) {
    std::unique_ptr<AccountSyncer> syncer = makeSyncer();
    dovecot_->save(
        "alice", "INBOX",
        "From: Carol <carol@example.test>\r\nTo: alice@example.test\r\nSubject: Budget kumquat\r\n"
        "Date: Mon, 7 Dec 2026 10:00:00 +0000\r\nMessage-ID: <kumquat@example.test>\r\n\r\nBody.\r\n");
    // Proves the message is unknown locally, so the hit below can only come from the server.
    EXPECT_TRUE(store_->fetchUIDs(account, "INBOX").empty());
    // The result holds IDs of rows in the local store, not server UIDs, so the hit must have been
    // saved before it is returned.
    const std::vector<std::int64_t> ids = syncer->searchServer("kumquat", 50);
    ASSERT_EQ(ids.size(), 1u);
    const std::vector<StoredMessage> found = store_->fetchMessagesByID(ids);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].subject, "Budget kumquat");
    EXPECT_EQ(found[0].fromAddress, "carol@example.test");
    EXPECT_TRUE(syncer->searchServer("from:nobody-here", 50).empty());
}

} // namespace
} // namespace tolvex::test
