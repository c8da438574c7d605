// Mail actions, their undo and snooze through the syncer over a live session on a real Dovecot: the
// local rows change at once, the replay carries the change to the server, and doveadm reads it back.
#include "net/imap/live_imap_session.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace tolvex {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

constexpr const char* account = "alice@example.org";

// Each test gets its own server, folder and store, so mailboxes start empty and no queued change
// carries over. Members are destroyed in reverse order: the syncer goes before the store it uses
// and before the server it talks to.
class ImapActionsLive : public ::testing::Test {
protected:
    void SetUp() override {
        // This session only signs in. The syncer gets a second one made from the same server
        // object, which carries the connection on after SetUp ends.
        const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
            {"127.0.0.1", dovecot_.imapsPort(), TransportSecurity::implicitTLS}, "alice", "secret", nullptr,
            account, TLSSettings{dovecot_.certificatePath()});
        auto session = std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                         connected->ledger(), connected->accountID());
        syncer_ = std::make_unique<AccountSyncer>(account, store_, std::move(session),
                                                  MailHTMLPipeline::standard(), 200, nullptr, true);
    }

    // Saves a message on the server whose Message-ID is <name@example.org>.
    void seed(const std::string& name) {
        // The message goes straight into the server's mailbox, so the store knows nothing of it
        // until syncInbox runs. Its Message-ID is what row and onServer search by, because a UID
        // holds only within one mailbox and these tests move messages.
        dovecot_.save("alice", "INBOX",
                      "From: Ann <ann@example.org>\r\nTo: alice@example.org\r\nSubject: About " + name +
                          "\r\nDate: Mon, 7 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + name +
                          "@example.org>\r\n\r\nBody.\r\n");
    }

    // The stored INBOX row of the message seeded as `name`.
    StoredMessage row(const std::string& name) {
        // Reads only the store, so it shows the local state even while the server still differs.
        for (const StoredMessage& message : store_->fetchMessages(account, "INBOX", 100)) {
            if (message.messageID == "<" + name + "@example.org>")
                return message;
        }
        // An empty row is returned after the failure is recorded, so the test goes on and its
        // later checks may fail as well.
        ADD_FAILURE() << name << " is not in the stored inbox";
        return {};
    }

    // "mailbox flags" of every server copy of the message seeded as `name`, one line each; \Recent, which
    // depends on the session that looked first, is left out.
    std::string onServer(const std::string& name) {
        // The fields come back in the order asked for, so the flags of a copy are known when its
        // mailbox line arrives and completes the entry. For example, "flags: \Seen \Recent"
        // followed by "mailbox: INBOX" becomes "INBOX \Seen". No copy at all gives an empty
        // string.
        std::istringstream lines(dovecot_.doveadm("fetch -u alice 'uid flags mailbox' header Message-ID " +
                                                  name + "@example.org"));
        std::string result;
        std::string flags;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("flags:", 0) == 0) {
                // Cleared for each copy, or the flags of one would be added to the next.
                flags.clear();
                std::istringstream words(line.substr(6));
                for (std::string word; words >> word;) {
                    if (word != "\\Recent")
                        flags += " " + word;
                }
            } else if (line.rfind("mailbox: ", 0) == 0)
                result += (result.empty() ? "" : "\n") + line.substr(9) + flags;
        }
        return result;
    }

    // To be called after seeding, since the tests' rows reach the store only through this sync.
    void syncInbox() {
        syncer_->refreshFolders();
        syncer_->sync("INBOX");
    }

    test::DovecotServer dovecot_;
    test::TempDir folder_;
    std::shared_ptr<MailStore> store_ =
        std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), Bytes(32, 9));
    std::unique_ptr<AccountSyncer> syncer_;
};

TEST_F(ImapActionsLive, ArchiveFlagAndMarkReadChangeTheRowsAtOnceAndTheServerOnReplay) {
    for (const char* name : {"archived", "flagged", "read"})
        seed(name);
    syncInbox();

    syncer_->queueAction(MailAction::archive(), "INBOX", {row("archived").uid});
    syncer_->queueAction(MailAction::flag(true), "INBOX", {row("flagged").uid});
    syncer_->queueAction(MailAction::markRead(true), "INBOX", {row("read").uid});

    // The rows show the actions before anything was sent.
    const std::vector<StoredMessage> visible = store_->fetchMessages(account, "INBOX", 100);
    // The archived message has already left the local inbox, which leaves the flagged and the read
    // one.
    EXPECT_EQ(visible.size(), 2u);
    EXPECT_TRUE(row("flagged").flagged);
    EXPECT_FALSE(row("flagged").seen);
    EXPECT_TRUE(row("read").seen);
    EXPECT_FALSE(row("read").flagged);
    EXPECT_EQ(onServer("archived"), "INBOX");
    EXPECT_EQ(onServer("flagged"), "INBOX");
    EXPECT_EQ(onServer("read"), "INBOX");

    // The flag changes are due at once, the archive only after its undo window.
    OutboxResult result = syncer_->replayPendingChanges(currentTimestamp());
    EXPECT_EQ(result.sent, 2);
    EXPECT_EQ(onServer("archived"), "INBOX");
    EXPECT_EQ(onServer("flagged"), "INBOX \\Flagged");
    EXPECT_EQ(onServer("read"), "INBOX \\Seen");

    result = syncer_->replayPendingChanges(currentTimestamp() + seconds(6));
    EXPECT_EQ(result.sent, 1);
    EXPECT_TRUE(result.rolledBack.empty());
    EXPECT_EQ(onServer("archived"), "Archive");
    EXPECT_TRUE(store_->fetchPendingChanges(account).empty());

    // A sync finds the server as the rows already are.
    syncer_->sync("INBOX");
    // Still two rows: the sync does not bring the archived message back.
    EXPECT_EQ(store_->fetchMessages(account, "INBOX", 100).size(), 2u);
    EXPECT_TRUE(row("flagged").flagged);
    EXPECT_TRUE(row("read").seen);
}

TEST_F(ImapActionsLive, AnActionUndoneWithinItsWindowLeavesTheServerUntouched) {
    seed("kept");
    syncInbox();
    // Kept now, because row no longer finds the message once the archive is queued.
    const std::int64_t uid = row("kept").uid;

    const UndoTicket archive = syncer_->queueAction(MailAction::archive(), "INBOX", {uid});
    EXPECT_TRUE(store_->fetchMessages(account, "INBOX", 100).empty());
    EXPECT_TRUE(syncer_->undo(archive));
    // The same UID returns, as the message never left its mailbox on the server.
    EXPECT_EQ(row("kept").uid, uid);

    // In the archive test 6 seconds were enough to send the change. Nothing being sent after 60
    // therefore means that the undo withdrew it, not that it is still waiting.
    const OutboxResult result = syncer_->replayPendingChanges(currentTimestamp() + seconds(60));
    EXPECT_EQ(result.sent, 0);
    EXPECT_TRUE(result.rolledBack.empty());
    EXPECT_EQ(onServer("kept"), "INBOX");
    EXPECT_TRUE(store_->fetchPendingChanges(account).empty());
}

TEST_F(ImapActionsLive, SnoozeMovesTheMessageAwayAndTheWakeBringsItBackUnread) {
    seed("later");
    // Marked as read on the server before the first sync, so that the unread state at the end can
    // only come from the wake.
    dovecot_.doveadm("flags add -u alice '\\Seen' mailbox INBOX all");
    syncInbox();
    ASSERT_TRUE(row("later").seen);

    const Timestamp until = currentTimestamp() + hours(3);
    syncer_->snooze("INBOX", {row("later")}, until, 5);
    EXPECT_TRUE(store_->fetchMessages(account, "INBOX", 100).empty());
    EXPECT_EQ(syncer_->snoozedFolderName(), "Snoozed");
    // As with the archive, the local row is gone at once while the server waits for the replay.
    EXPECT_EQ(onServer("later"), "INBOX \\Seen");

    const OutboxResult result = syncer_->replayPendingChanges(currentTimestamp() + seconds(6));
    EXPECT_EQ(result.sent, 1);
    EXPECT_TRUE(result.rolledBack.empty());
    EXPECT_EQ(onServer("later"), "Snoozed \\Seen");

    // Not yet due: nothing moves.
    EXPECT_EQ(syncer_->wakeDueSnoozes(until - seconds(1)), 0);
    EXPECT_EQ(onServer("later"), "Snoozed \\Seen");

    // The wake needs no replay of its own: right after it the server has the message in INBOX
    // without \Seen.
    EXPECT_EQ(syncer_->wakeDueSnoozes(until + seconds(1)), 1);
    EXPECT_EQ(onServer("later"), "INBOX");
    // Found by Message-ID, since the move back may have given the message another UID.
    EXPECT_FALSE(row("later").seen);
    EXPECT_TRUE(store_->fetchMessages(account, "Snoozed", 100).empty());
    EXPECT_TRUE(store_->fetchSnoozes(account).empty());
}

} // namespace
} // namespace tolvex
