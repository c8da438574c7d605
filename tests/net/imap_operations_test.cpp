// The folder and message operations and the push watch of the live session against a real Dovecot.
#include "net/imap/live_imap_session.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <signal.h>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

// Each test starts its own Dovecot, fills it through doveadm-side saves and then drives one TLS
// session against it, checking results by UID. A fresh folder numbers its messages from 1 in the
// order they were saved, which is what the literal UIDs in the tests rely on. The fixture's
// start() has to run before anything uses the session. The watch test also looks at the server's
// TCP connections from outside, to count them and to kill the processes behind them.
std::string message(const std::string& subject, const std::string& extraHeaders = {},
                    const std::string& from = "Ann Example <ann@example.org>",
                    const std::string& body = "Hello.\r\n") {
    return "From: " + from + "\r\nTo: alice@example.org\r\nSubject: " + subject +
           "\r\nDate: Tue, 01 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n" +
           extraHeaders + "\r\n" + body;
}

// These lines go in as extraHeaders. They end in CRLF because message() adds only the blank line
// that closes the header block, and their boundary "b" is the one used by both bodies below.
const std::string withAttachment = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n";
// The PDF is marked inline, yet the header test expects it to count as an attachment: the
// disposition alone does not decide.
const std::string attachmentBody =
    "--b\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n--b\r\n"
    "Content-Type: application/pdf; name=a.pdf\r\nContent-Disposition: inline; "
    "filename=a.pdf\r\n\r\n%PDF\r\n--b--\r\n";
// Also inline and with a file name, but this image has a Content-ID that the HTML part refers to,
// and it must not count as an attachment.
const std::string inlineImageBody =
    "--b\r\nContent-Type: text/html\r\n\r\n<img src=cid:i1>\r\n--b\r\n"
    "Content-Type: image/png; name=i.png\r\nContent-ID: <i1>\r\nContent-Disposition: inline; "
    "filename=i.png\r\n\r\nPNG\r\n--b--\r\n";

class ImapOperations : public ::testing::Test {
protected:
    // The server comes first because connect() reads its port and certificate path. Tests call
    // this themselves, since some need other options.
    void start(test::DovecotOptions options = {}) {
        dovecot_ = std::make_unique<test::DovecotServer>(options);
        session_ = connect();
    }
    std::shared_ptr<LiveIMAPSession> connect() {
        return LiveIMAPSession::connect({"127.0.0.1", dovecot_->imapsPort(), TransportSecurity::implicitTLS},
                                        "alice", "secret", ledger_, "alice@example.org",
                                        TLSSettings{dovecot_->certificatePath()});
    }
    // The session is still null if the server or the sign-in failed in start().
    void TearDown() override {
        if (session_)
            session_->close();
    }
    std::vector<std::uint32_t> uidsOf(const std::vector<RemoteHeader>& headers) {
        std::vector<std::uint32_t> uids;
        for (const auto& header : headers)
            uids.push_back(header.uid);
        return uids;
    }
    // "doveadm who" and "doveadm kick" need the session list of Dovecot's anvil, which this test server
    // does not keep; the established connections of its TLS port show the same.
    std::string established(bool withProcesses) {
        // Client and server run on one host, so ss would list both ends of a connection. Filtering
        // on the source port keeps only the server's end. -H drops the heading, leaving one line
        // per connection for imapConnections() to count, and p adds the "pid=" fields that
        // kickEveryone() reads.
        return test::runCommand(std::string("ss -Htn") + (withProcesses ? "p" : "") +
                                " state established '( sport = :" + std::to_string(dovecot_->imapsPort()) +
                                " )'")
            .output;
    }
    int imapConnections() {
        const std::string out = established(false);
        return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
    }
    // Ends the server side of every connection, as a kick does.
    void kickEveryone() {
        const std::string out = established(true);
        // For "pid=812,fd=9" the number starts four characters in and stol() stops at the comma,
        // giving 812. The next search starts behind the match, so the loop moves on. A process
        // listed twice is merely signalled again.
        for (std::size_t at = out.find("pid="); at != std::string::npos; at = out.find("pid=", at + 4)) {
            const pid_t pid = static_cast<pid_t>(std::stol(out.substr(at + 4)));
            // kill() with 0 would hit the test's own process group, and 1 is the init process.
            if (pid > 1)
                ::kill(pid, SIGKILL);
        }
    }

    // The order of these members matters. Each initialiser uses the ones above it, and destruction
    // runs backwards: the fixture lets go of the session before the server, and the folder
    // outlives the store whose database lies in it.
    test::TempDir folder_;
    std::shared_ptr<MailStore> store_ =
        std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), Bytes(32, 3));
    std::shared_ptr<NetworkLedger> ledger_ = std::make_shared<NetworkLedger>(store_);
    std::unique_ptr<test::DovecotServer> dovecot_;
    std::shared_ptr<LiveIMAPSession> session_;
};

TEST_F(ImapOperations, ListsFoldersWithTheirRoles) {
    start();
    session_->createFolder("Projects/2026");
    session_->createFolder("Späť");
    const auto folders = session_->listFolders();
    // The two layers of optional keep two answers apart: an empty outer one means the folder is
    // not listed, an empty inner one means it is listed without a role.
    const auto role = [&](const std::string& name) -> std::optional<std::optional<FolderRole>> {
        for (const auto& folder : folders) {
            if (folder.name == name)
                return folder.role;
        }
        return std::nullopt;
    };
    EXPECT_EQ(role("INBOX"), std::optional(std::optional(FolderRole::inbox)));
    EXPECT_EQ(role("Sent"), std::optional(std::optional(FolderRole::sent)));
    EXPECT_EQ(role("Drafts"), std::optional(std::optional(FolderRole::drafts)));
    EXPECT_EQ(role("Trash"), std::optional(std::optional(FolderRole::trash)));
    EXPECT_EQ(role("Junk"), std::optional(std::optional(FolderRole::junk)));
    EXPECT_EQ(role("Archive"), std::optional(std::optional(FolderRole::archive)));
    // make_optional is needed here. std::optional(...) around an optional deduces a plain copy,
    // which would be empty and so mean "not listed".
    EXPECT_EQ(role("Projects/2026"), std::make_optional(std::optional<FolderRole>()));
    // Names travel in modified UTF-7 and come back as they were created.
    ASSERT_TRUE(role("Späť"));
    // Selecting by the same name shows that it is encoded on the way out too, not just decoded in
    // the listing.
    EXPECT_EQ(session_->select("Späť").messageCount, 0);
}

TEST_F(ImapOperations, SelectsAndFetchesHeaders) {
    start();
    // Two of the list headers are written in lower case, so finding them depends on ignoring case.
    dovecot_->save("alice", "INBOX",
                   message("one", "List-Unsubscribe: <https://example.org/u>\r\nlist-unsubscribe-post: "
                                  "List-Unsubscribe=One-Click\r\nlist-id: News <news.example.org>\r\n"));
    // The From field is an empty group with no address in it, so both the name and the address
    // must come out empty.
    dovecot_->save(
        "alice", "INBOX",
        message("two",
                withAttachment + "In-Reply-To: <one@example.org>\r\nReferences: <a@x> <one@example.org>\r\n",
                "Undisclosed: ;", attachmentBody));
    // The From field has an encoded name and two addresses; the first address is the one expected.
    dovecot_->save("alice", "INBOX",
                   message("three", withAttachment + "Subject-Extra: x\r\n",
                           "=?UTF-8?Q?J=C3=BCrgen?= <j@example.org>, b@example.org", inlineImageBody));

    const FolderStatus status = session_->select("INBOX");
    EXPECT_EQ(status.messageCount, 3);
    // UIDs 1 to 3 are taken, so the next is 4.
    EXPECT_EQ(status.uidNext, 4u);
    EXPECT_NE(status.uidValidity, 0u);
    EXPECT_TRUE(status.highestModSeq);

    // The results fit a count of newest messages followed by the folder's size: 2 of 3 gives
    // messages 2 and 3, 200 of 3 is cut to all three, and a size of 0 gives nothing.
    EXPECT_EQ(uidsOf(session_->headersInSequenceRange(2, 3)), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(uidsOf(session_->headersInSequenceRange(200, 3)), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_TRUE(session_->headersInSequenceRange(200, 0).empty());
    EXPECT_EQ(uidsOf(session_->headersInUIDRange({2, 100})), (std::vector<std::uint32_t>{2, 3}));
    // Results come in ascending UID order whatever order was asked for, and the unknown UID 99 is
    // left out without an error.
    EXPECT_EQ(uidsOf(session_->headersForUIDs({3, 1, 99})), (std::vector<std::uint32_t>{1, 3}));

    const auto headers = session_->headersInUIDRange({1, 3});
    ASSERT_EQ(headers.size(), 3u);
    const RemoteHeader& one = headers[0];
    EXPECT_EQ(one.messageID, "<one@example.org>");
    EXPECT_EQ(one.subject, "one");
    EXPECT_EQ(one.fromName, "Ann Example");
    EXPECT_EQ(one.fromAddress, "ann@example.org");
    EXPECT_EQ(one.date, Timestamp(std::chrono::sys_days(std::chrono::year(2026) / 12 / 1) + 10h));
    EXPECT_FALSE(one.seen);
    EXPECT_EQ(one.listUnsubscribe, "<https://example.org/u>");
    EXPECT_TRUE(one.listUnsubscribePost);
    EXPECT_EQ(one.listID, "News <news.example.org>");
    EXPECT_EQ(one.hasAttachment, false);
    EXPECT_TRUE(one.size && *one.size > 0);

    const RemoteHeader& two = headers[1];
    EXPECT_EQ(two.fromName, "");
    EXPECT_EQ(two.fromAddress, "");
    EXPECT_EQ(two.inReplyTo, "<one@example.org>");
    EXPECT_EQ(two.references, "<a@x> <one@example.org>");
    EXPECT_FALSE(two.listUnsubscribePost);
    EXPECT_EQ(two.hasAttachment, true);

    const RemoteHeader& three = headers[2];
    EXPECT_EQ(three.fromName, "Jürgen");
    EXPECT_EQ(three.fromAddress, "j@example.org");
    EXPECT_EQ(three.hasAttachment, false);

    // Fetching headers never marks messages read.
    for (const RemoteFlags& flags : session_->flagsInUIDRange({1, 3}))
        EXPECT_FALSE(flags.seen);

    const Bytes raw = session_->rawMessage(1);
    const std::string text(raw.begin(), raw.end());
    EXPECT_NE(text.find("Subject: one"), std::string::npos);
    EXPECT_NE(text.find("Hello."), std::string::npos);
    // Unlike the header calls, asking for the body of an unknown UID is an error.
    EXPECT_THROW(session_->rawMessage(42), ConnectionError);
}

TEST_F(ImapOperations, ChangesFlagsMovesExpungesAppendsAndSearches) {
    start();
    for (const char* subject : {"alpha", "beta", "gamma", "delta"})
        dovecot_->save("alice", "INBOX", message(subject));
    // This status is kept for its mod-sequence, the baseline that changedFlagsInUIDRange() is
    // measured against below.
    const FolderStatus before = session_->select("INBOX");

    session_->setFlag(MailFlag::seen, true, {1, 2});
    session_->setFlag(MailFlag::flagged, true, {2});
    // An empty UID list must change nothing; messages 1 and 2 are still seen in the checks that
    // follow.
    session_->setFlag(MailFlag::seen, false, {});
    const auto flags = session_->flagsInUIDRange({1, 4});
    ASSERT_EQ(flags.size(), 4u);
    EXPECT_EQ(flags[0], (RemoteFlags{1, true, false, false}));
    EXPECT_EQ(flags[1], (RemoteFlags{2, true, true, false}));
    // Message 2 was changed twice since the baseline but is reported once; 3 and 4 were not
    // touched and are left out.
    const auto changed = session_->changedFlagsInUIDRange({1, 4}, *before.highestModSeq);
    std::vector<std::uint32_t> changedUIDs;
    for (const auto& change : changed)
        changedUIDs.push_back(change.uid);
    EXPECT_EQ(changedUIDs, (std::vector<std::uint32_t>{1, 2}));

    // Searches: every set criterion must hold; none set asks nothing.
    EXPECT_EQ(session_->search({std::string("beta"), {}, std::nullopt, false}),
              (std::vector<std::uint32_t>{2}));
    // The third criterion asks for unread when true and for read when false. Messages 1 and 2 were
    // marked seen, so true gives 3 and 4 here, and false gives 1 and 2 below.
    EXPECT_EQ(session_->search({std::nullopt, {"ann@example.org"}, true, false}),
              (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(session_->search({std::nullopt, {}, std::nullopt, true}), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(session_->search({std::nullopt, {}, false, false}), (std::vector<std::uint32_t>{1, 2}));
    // Empty text counts as no criterion, so the result is empty and not the whole folder.
    EXPECT_TRUE(session_->search({std::string(), {}, std::nullopt, false}).empty());
    // No value means the server has no such tabs to ask about, which differs from an empty set of
    // matches.
    EXPECT_EQ(session_->tabUIDs(ServerTab::social, {1, 4}), std::nullopt);

    // Expunge removes only the given messages, not another one marked deleted.
    dovecot_->doveadm("flags add -u alice '\\Deleted' mailbox INBOX uid 4");
    session_->move({1}, "Archive");
    // Message 4 carries the deleted mark, so a plain EXPUNGE, or a CLOSE of the folder, would
    // remove it as well. After the move of 1 and this call, 2 and 4 must remain.
    session_->expunge({3});
    session_->select("INBOX");
    EXPECT_EQ(uidsOf(session_->headersInUIDRange({1, 10})), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(session_->select("Archive").messageCount, 1);

    const auto draft = OutgoingMessage::make(MailAddress::make("Alice", "alice@example.org"),
                                             {MailAddress::make(std::nullopt, "bob@example.org")}, {},
                                             {MailAddress::make(std::nullopt, "carol@example.org")},
                                             "A draft", "Text of the draft.", {}, std::nullopt, {});
    const auto uid = session_->appendDraft(draft, "Drafts");
    // The UID is dereferenced below, so the test cannot go on without it.
    ASSERT_TRUE(uid);
    session_->appendSent(draft, "Sent");
    session_->select("Drafts");
    const auto drafts = session_->headersForUIDs(std::vector<std::uint32_t>{*uid});
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].subject, "A draft");
    // A draft is stored as already read, so it does not show up as new mail.
    EXPECT_TRUE(drafts[0].seen);
    const Bytes raw = session_->rawMessage(*uid);
    // Carol is in the third recipient list, and her address has to be kept in the stored draft.
    EXPECT_NE(std::string(raw.begin(), raw.end()).find("carol@example.org"), std::string::npos);
    EXPECT_EQ(session_->select("Sent").messageCount, 1);
}

TEST_F(ImapOperations, RefusesMoveAndDeleteWithoutMoveAndUIDPlus) {
    test::DovecotOptions options;
    options.withoutMoveAndUIDPlus = true;
    start(options);
    dovecot_->save("alice", "INBOX", message("one"));
    session_->select("INBOX");
    EXPECT_FALSE(session_->supportsUIDPlus());
    // Returns the error's text, or "no error" if the call went through. Only NotSupported is
    // caught, so any other exception fails the test.
    const auto text = [](auto call) {
        try {
            call();
        } catch (const LiveIMAPSession::NotSupported& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(text([&] { session_->move({1}, "Archive"); }),
              "This server cannot move messages safely (it has neither MOVE nor UIDPLUS).");
    EXPECT_EQ(text([&] { session_->expunge({1}); }),
              "This server cannot delete specific messages safely (no UIDPLUS).");
    // Nothing was sent: the message is still there, unflagged.
    EXPECT_EQ(session_->select("INBOX").messageCount, 1);
    EXPECT_EQ(session_->select("Archive").messageCount, 0);
    const auto draft = OutgoingMessage::make(MailAddress::make(std::nullopt, "alice@example.org"), {}, {}, {},
                                             "Draft", "Text.", {}, std::nullopt, {});
    // Without UIDPLUS the server does not report the UID of an appended message, so the call gives
    // no value here instead of throwing.
    EXPECT_EQ(session_->appendDraft(draft, "Drafts"), std::nullopt);
}

TEST_F(ImapOperations, CreatesFoldersUnderThePersonalNamespacePrefix) {
    test::DovecotOptions options;
    options.extraConfig = "namespace inbox {\n  prefix = INBOX/\n}\n";
    start(options);
    // The name is given without the prefix, while the listing must show it as INBOX/Snoozed.
    session_->createFolder("Snoozed");
    bool listed = false;
    for (const auto& folder : session_->listFolders())
        listed = listed || folder.name == "INBOX/Snoozed";
    EXPECT_TRUE(listed);
    // The given name keeps working for this session.
    EXPECT_EQ(session_->select("Snoozed").messageCount, 0);
    dovecot_->save("alice", "INBOX", message("one"));
    session_->select("INBOX");
    // The short name must work as a move target too. Selecting the full name afterwards shows that
    // both lead to the same folder.
    session_->move({1}, "Snoozed");
    EXPECT_EQ(session_->select("INBOX/Snoozed").messageCount, 1);
}

TEST_F(ImapOperations, WatchReportsNewMailCollapsesBurstsAndReconnects) {
    start();
    // The main session is already counted here, so the watch must add exactly one connection of
    // its own, and it must be up by the time watch() returns.
    const int before = imapConnections();
    FolderWatch watch = session_->watch("INBOX");
    EXPECT_EQ(imapConnections(), before + 1);

    // Runs the blocking nextChange() on another thread. When the limit passes, the stop request
    // makes it return; without that, get() would wait on. The result is false when no change came.
    const auto waitFor = [&](std::chrono::milliseconds limit) {
        std::stop_source stop;
        auto next = std::async(std::launch::async, [&] { return watch.nextChange(stop.get_token()); });
        if (next.wait_for(limit) == std::future_status::timeout)
            stop.request_stop();
        return next.get();
    };
    dovecot_->save("alice", "INBOX", message("pushed"));
    const auto start = std::chrono::steady_clock::now();
    // Pushed: sooner than Dovecot's 30-second fallback check of the folder.
    EXPECT_TRUE(waitFor(20s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

    // A hundred messages at once, read while they arrive, give a few signals, not a hundred.
    std::thread saver([&] {
        std::string many;
        for (int i = 0; i < 100; ++i)
            dovecot_->save("alice", "INBOX", message("burst" + std::to_string(i)));
    });
    saver.join();
    int signals = 0;
    // Each true is one signal, and 700 ms without one ends the count.
    while (waitFor(700ms))
        ++signals;
    EXPECT_GE(signals, 1);
    EXPECT_LE(signals, 5);

    // Kicked off, the watch comes back on its own, says so, and keeps reporting.
    kickEveryone();
    EXPECT_TRUE(waitFor(60s));
    // A lost connection must not end the stream, or consumers would take it for a stop.
    EXPECT_FALSE(watch.changes->isFinished());
    // Uses up signals left over from the reconnect, so that the next wait can only be satisfied by
    // the mail saved after it.
    while (waitFor(300ms)) {
    }
    dovecot_->save("alice", "INBOX", message("after-kick"));
    EXPECT_TRUE(waitFor(20s));
    std::size_t pushRows = 0;
    for (const NetworkEvent& row : store_->fetchNetworkEvents(100))
        pushRows += row.detail == "Push for INBOX (IDLE, reconnects as needed)" ? 1 : 0;
    // The reconnect must not add a second row: the ledger notes the watch once, not each of its
    // connections.
    EXPECT_EQ(pushRows, 1u);

    // Stopping ends a waiting consumer and leaves no connection behind (the main one was kicked).
    std::promise<void> waiting;
    // This call passes no stop token, so with no new mail only watch.stop() can end it. The
    // promise holds stop() back until the thread is running.
    std::thread consumer([&] {
        waiting.set_value();
        EXPECT_FALSE(watch.nextChange());
    });
    waiting.get_future().wait();
    watch.stop();
    // Joining before stop() would wait for a consumer that nothing wakes.
    consumer.join();
    // The server closes its side once it reads the client's goodbye.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (imapConnections() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(imapConnections(), 0);
}

} // namespace
} // namespace tolvex
