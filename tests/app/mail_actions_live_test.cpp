// Archive with undo and the inline reply against a real Dovecot and a real SMTP server on 127.0.0.1.
#include "app/mailbox_fixture.h"
#include "net/imap/live_imap_session.h"
#include "net/smtp/live_smtp_transport.h"
#include "net/smtp/smtp_test_peer.h"
#include "support/dovecot_server.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace tolvex::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The account's ID in the model and the ledger; Dovecot, doveadm and the SMTP login know the same
// user as plain "alice".
constexpr const char* alice = "alice@example.test";

std::string note(int n) {
    return "From: Dee <dee@example.org>\r\nTo: alice@example.test\r\nSubject: Note " + std::to_string(n) +
           "\r\nMessage-ID: <live" + std::to_string(n) + "@example.org>\r\nDate: Mon, " + std::to_string(n) +
           " Jan 2024 10:00:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nNote " +
           std::to_string(n) + ".\r\n";
}

// Asks Dovecot itself rather than the local store, so a move that is only queued locally doesn't
// count. The search prints one line per match; blank lines are skipped, which makes empty output
// 0.
int serverCount(const DovecotServer& dovecot, const std::string& mailbox) {
    std::istringstream lines(dovecot.doveadm("search -u alice mailbox " + mailbox + " all"));
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        count += line.empty() ? 0 : 1;
    }
    return count;
}

// The pointers are taken by value so that the coroutine's frame keeps the model and the result
// alive while it is suspended. `sent` stays empty until the send call has returned, which tells
// "not finished" from "refused".
Task<void> replyInline(std::shared_ptr<AppModel> model, std::shared_ptr<std::optional<bool>> sent) {
    const bool queued = co_await AppModel::sendInlineReply(model, "Thanks!", std::nullopt);
    *sent = queued;
}

TEST(MailActionsLive, AnArchiveReachesTheServerAfterTheWindowUnlessUndoneAndARepliesAfterTheHold) {
    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<SMTPTestPeer> smtp;
    // Both peers are declared outside the block so that they outlive it. If either fails to start,
    // the reason goes to TOLVEX_PEER_MISSING instead of leaving the test as an exception.
    try {
        dovecot = std::make_unique<DovecotServer>();
        smtp = std::make_unique<SMTPTestPeer>(SMTPTestPeer::Security::none, "PLAIN,LOGIN");
    } catch (const std::exception& error) {
        TOLVEX_PEER_MISSING(std::string("A mail server could not be started: ") + error.what());
    }
    for (int n = 1; n <= 3; ++n) {
        dovecot->save("alice", "INBOX", note(n));
    }

    MailboxFixture fixture;
    auto ledger = std::make_shared<NetworkLedger>(fixture.store);
    const ServerEndpoint imap{"127.0.0.1", dovecot->imapsPort(), TransportSecurity::implicitTLS};
    // connect() returns a shared_ptr, while the fixture takes sole ownership through a unique_ptr.
    // A second session is therefore built from the connected one's server, endpoint, ledger and
    // account ID.
    const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
        imap, "alice", "secret", ledger, alice, TLSSettings{dovecot->certificatePath()});
    auto transport = std::make_unique<LiveSMTPTransport>(
        ServerEndpoint{"127.0.0.1", smtp->port(), TransportSecurity::plainText}, "alice", "secret-pw", ledger,
        alice);
    fixture.connect(alice,
                    std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(),
                                                      connected->ledger(), connected->accountID()),
                    200, std::move(transport));
    AppModel& model = *fixture.model;
    ManualRunLoop& loop = fixture.loop;
    const std::optional<FolderRef> inbox = model.inboxFolderRef(alice);
    ASSERT_TRUE(inbox);
    // The sync has to come before the selection: selecting the folder lists what the store holds
    // at that moment.
    fixture.sync(alice, inbox->name);
    model.selectedFolder = *inbox;
    ASSERT_EQ(model.messages->size(), 3u);
    // The folder is found by its role, since the server chooses its name; "Archive" is used when
    // no folder has that role.
    const std::string archive = [&] {
        for (const StoredFolder& folder : model.accountFolders(alice)) {
            if (folder.role == "archive") {
                return folder.name;
            }
        }
        return std::string("Archive");
    }();

    // Archived: on the server after 10.5 seconds.
    model.selectMessage(model.messages->at(2).id);
    loop.runUntilIdle();
    model.perform(MailAction::archive());
    loop.runUntilIdle();
    // The two steps bracket the deadline: at 10.4 virtual seconds the move must still be waiting,
    // and at 10.6 it must have reached the server.
    loop.advance(milliseconds(10'400));
    EXPECT_EQ(serverCount(*dovecot, archive), 0);
    loop.advance(milliseconds(200));
    EXPECT_EQ(serverCount(*dovecot, archive), 1);
    EXPECT_EQ(serverCount(*dovecot, inbox->name), 2);

    // Undone at 5 seconds: untouched.
    model.selectMessage(model.messages->at(1).id);
    loop.runUntilIdle();
    model.perform(MailAction::archive());
    loop.runUntilIdle();
    loop.advance(seconds(5));
    model.undo();
    loop.runUntilIdle();
    EXPECT_EQ(model.status.get(), "Undone: archived");
    // This brings the clock to 15 seconds after the action, past the 10.5-second point, so a move
    // that had survived the undo would change the counts below.
    loop.advance(seconds(10));
    EXPECT_EQ(serverCount(*dovecot, archive), 1);
    EXPECT_EQ(serverCount(*dovecot, inbox->name), 2);

    // An inline reply leaves after its 10-second hold; one undone at once never does.
    model.selectMessage(model.messages->front().id);
    loop.runUntilIdle();
    auto sent = std::make_shared<std::optional<bool>>();
    spawn(loop, replyInline(fixture.model, sent));
    loop.runUntilIdle();
    // True means only that the reply was queued; nothing has reached the SMTP server yet.
    ASSERT_EQ(*sent, true);
    auto undone = std::make_shared<std::optional<bool>>();
    spawn(loop, replyInline(fixture.model, undone));
    loop.runUntilIdle();
    ASSERT_EQ(*undone, true);
    // Undo takes back the latest offer, the second reply. The first stays in the outbox, which is
    // why exactly one message arrives at the end.
    model.undo();
    loop.runUntilIdle();
    EXPECT_EQ(model.status.get(), "Sending cancelled");
    EXPECT_TRUE(smtp->messages().empty());
    // The hold is measured by the wall clock of the outbox rows.
    std::this_thread::sleep_for(milliseconds(10'600));
    // Both clocks have to pass the hold: the sleep makes the outbox row due by the wall clock, and
    // the advance fires the loop's timers that send it.
    loop.advance(milliseconds(10'600));
    ASSERT_EQ(smtp->messages().size(), 1u);
    EXPECT_NE(smtp->messages()[0].raw.find("Thanks!"), std::string::npos);
}

} // namespace
} // namespace tolvex::test
