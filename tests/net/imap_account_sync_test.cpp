// An account's syncer over the live session against a real Dovecot: folder refresh, the first and the
// second folder sync of a large inbox, and a server without MOVE and UIDPLUS.
#include "net/imap/live_imap_session.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

constexpr const char* account = "alice@example.org";

class ImapAccountSync : public ::testing::Test {
protected:
    // Each test calls this first, since seed and the syncer need what it creates. One sign-in
    // serves both: the syncer's session is built from the server, endpoint and ledger of the
    // seeder's connected session.
    void start(test::DovecotOptions options = {}) {
        dovecot_ = std::make_unique<test::DovecotServer>(options);
        const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
            {"127.0.0.1", dovecot_->imapsPort(), TransportSecurity::implicitTLS}, "alice", "secret", nullptr,
            account, TLSSettings{dovecot_->certificatePath()});
        seeder_ = connected;
        auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                         connected->ledger(), connected->accountID());
        syncer_ = std::make_unique<AccountSyncer>(account, store_, std::move(session),
                                                  MailHTMLPipeline::standard(), 200, nullptr, true);
    }
    // The syncer goes first because its session works on the server object that the seeder closes.
    // The seeder is still null when start failed before the sign-in was complete.
    void TearDown() override {
        syncer_.reset();
        if (seeder_)
            seeder_->close();
    }
    // Appends one message at a time, so in a new mailbox message i gets UID i, which the UID
    // checks below rely on. A later call goes on from the highest UID, although its subjects start
    // at 1 again.
    void seed(int count) {
        for (int i = 1; i <= count; ++i)
            seeder_->appendSent(OutgoingMessage::make(MailAddress::make("Ann", "ann@example.org"),
                                                      {MailAddress::make(std::nullopt, account)}, {}, {},
                                                      "Message " + std::to_string(i), "Body.", {},
                                                      std::nullopt, {}),
                                "INBOX");
    }

    test::TempDir folder_;
    // Declared after folder_, whose path its initializer uses; the store is therefore also
    // destroyed before the folder.
    std::shared_ptr<MailStore> store_ =
        std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), Bytes(32, 9));
    std::unique_ptr<test::DovecotServer> dovecot_;
    std::shared_ptr<LiveIMAPSession> seeder_;
    std::unique_ptr<AccountSyncer> syncer_;
};

TEST_F(ImapAccountSync, RefreshesFoldersAndSyncsALargeInboxInAWindowThenFindsItUnchanged) {
    start();
    seed(1000);
    syncer_->refreshFolders();
    const auto inbox = store_->fetchFolder(account, "INBOX");
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->role, "inbox");
    EXPECT_EQ(store_->fetchFolder(account, "Sent")->role, "sent");
    EXPECT_EQ(store_->fetchFolder(account, "Trash")->role, "trash");

    const AccountSyncer::FolderReport first = syncer_->sync("INBOX");
    EXPECT_TRUE(first.isInitial);
    EXPECT_EQ(first.added, 200);
    EXPECT_EQ(store_->fetchUIDs(account, "INBOX").size(), 200u);
    // The syncer was made with a window of 200, and the first sync takes the newest messages: of
    // UIDs 1 to 1000 the lowest kept is 1000 - 200 + 1 = 801.
    EXPECT_EQ(*store_->fetchUIDs(account, "INBOX").begin(), 801);

    const AccountSyncer::FolderReport second = syncer_->sync("INBOX");
    EXPECT_EQ(second.check, AccountSyncer::FolderReport::Check::unchanged);
    EXPECT_EQ(second.added, 0);

    // A flag changed elsewhere and a new message are found by the next sync.
    dovecot_->doveadm("flags add -u alice '\\Flagged' mailbox INBOX uid 1000");
    // The new message gets UID 1001. The flagged one, UID 1000, lies inside the window, so the
    // store already has a row whose flag can change.
    seed(1);
    const AccountSyncer::FolderReport third = syncer_->sync("INBOX");
    EXPECT_EQ(third.added, 1);
    EXPECT_EQ(third.flagChanges, 1);
    EXPECT_TRUE(store_->fetchMessageByUID(account, "INBOX", 1000)->flagged);
}

TEST_F(ImapAccountSync, ASessionWithoutMoveAndUIDPlusStillSyncs) {
    test::DovecotOptions options;
    // Set before start, which passes the options to the server as it is created.
    options.withoutMoveAndUIDPlus = true;
    start(options);
    seed(5);
    syncer_->refreshFolders();
    const AccountSyncer::FolderReport first = syncer_->sync("INBOX");
    EXPECT_EQ(first.added, 5);
    dovecot_->doveadm("expunge -u alice mailbox INBOX uid 2");
    const AccountSyncer::FolderReport second = syncer_->sync("INBOX");
    EXPECT_EQ(second.deleted, 1);
    // Nothing was added, so the sync must notice the change from the missing message alone.
    EXPECT_NE(second.check, AccountSyncer::FolderReport::Check::unchanged);
}

} // namespace
} // namespace tolvex
