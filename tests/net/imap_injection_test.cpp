// Strings holding line breaks never reach the server as commands: against a scripted server that
// records every line, and against Dovecot, whose folders and messages must all still be there.
#include "net/imap/live_imap_session.h"
#include "net/imap_test_peers.h"
#include "support/dovecot_server.h"

#include <gtest/gtest.h>

#include <mutex>

namespace tolvex {
namespace {

// A search string or password with a line break or NUL in it has to be refused on the client side,
// before a byte of its command goes out. Two tests run a scripted peer that stores each received
// line in a vector; the handler and the test body share it, so both lock the same mutex. The third
// compares Dovecot's message counts per folder before and after the same searches. The rows from
// injections() go through expectRefused() on one open session, which must stay usable from row to
// row.
std::string tagOf(const std::string& line) {
    return line.substr(0, line.find(' '));
}

struct Injection {
    const char* name;
    ServerSearch search;
};

// The rows put the bad byte in the text and in the second of two senders, so checking only the
// first sender would not pass. The NUL row gives its length of 3 explicitly: without it the string
// would end at the NUL and hold just "a", which is fit to send.
const std::vector<Injection>& injections() {
    static const std::vector<Injection> rows = {
        {"text", {std::string("a\r\nX DELETE Trash"), {}, std::nullopt, false}},
        {"lone LF", {std::string("a\nX DELETE Trash"), {}, std::nullopt, false}},
        {"sender", {std::nullopt, {"ann@example.org", "b\rX DELETE INBOX"}, std::nullopt, false}},
        {"NUL", {std::string("a\0b", 3), {}, std::nullopt, false}},
    };
    return rows;
}

// A search that returns normally is reported as "sent". An exception of another type is not caught
// here and fails the whole test.
void expectRefused(LiveIMAPSession& session, const Injection& row) {
    SCOPED_TRACE(row.name);
    try {
        session.search(row.search);
        ADD_FAILURE() << "sent";
    } catch (const ConnectionError& error) {
        EXPECT_EQ(error.kind(), ConnectionError::Kind::unsendable);
        EXPECT_NE(std::string(error.what()).find("nothing was sent"), std::string::npos) << error.what();
    }
}

TEST(ImapInjection, ScriptedServerSeesNoInjectedLine) {
    std::mutex mutex;
    std::vector<std::string> lines;
    test::ScriptedIMAPPeer peer([&](test::PeerLink& link) {
        link.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
        for (std::string line = link.readLine(); !line.empty(); line = link.readLine()) {
            {
                // The lock covers only the push, so the peer neither reads nor answers while
                // holding it.
                std::lock_guard lock(mutex);
                lines.push_back(line);
            }
            // SELECT is matched with a space on both sides because a folder name follows it;
            // LOGOUT ends its line and has a space only in front.
            if (line.find(" SELECT ") != std::string::npos)
                link.send("* 1 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tagOf(line) + " OK selected\r\n");
            else if (line.find(" LOGOUT") != std::string::npos)
                link.send("* BYE bye\r\n" + tagOf(line) + " OK done\r\n");
            else
                link.send(tagOf(line) + " OK done\r\n");
        }
    });
    const auto session = LiveIMAPSession::connect({"127.0.0.1", peer.port(), TransportSecurity::plainText},
                                                  "alice", "secret", nullptr, "alice@example.org");
    session->select("INBOX");
    for (const Injection& row : injections())
        expectRefused(*session, row);
    // LOGOUT must be among the recorded lines, so the session is closed before they are read.
    session->close();
    std::lock_guard lock(mutex);
    // This must stop the test on failure: with fewer than two lines, size() - 2 below would wrap
    // around.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" LOGIN "), std::string::npos);
    // SELECT directly before LOGOUT proves that none of the four searches put a line on the wire,
    // not even a harmless half.
    EXPECT_NE(lines[lines.size() - 2].find(" SELECT INBOX"), std::string::npos);
    EXPECT_NE(lines.back().find(" LOGOUT"), std::string::npos);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("DELETE"), std::string::npos) << line;
}

TEST(ImapInjection, PasswordWithALineBreakIsNeverSent) {
    std::mutex mutex;
    std::vector<std::string> lines;
    test::ScriptedIMAPPeer peer([&](test::PeerLink& link) {
        link.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
        for (std::string line = link.readLine(); !line.empty(); line = link.readLine()) {
            // The guard ends with the loop body, before the loop header calls readLine() again, so
            // a waiting read does not block the test's own lock.
            std::lock_guard lock(mutex);
            lines.push_back(line);
        }
    });
    EXPECT_THROW(LiveIMAPSession::connect({"127.0.0.1", peer.port(), TransportSecurity::plainText}, "alice",
                                          "secret\r\nX DELETE INBOX", nullptr, "alice@example.org"),
                 ConnectionError);
    std::lock_guard lock(mutex);
    // The search is for LOGIN, not DELETE, because even the first half of the split command must
    // stay unsent. An empty list passes too.
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("LOGIN"), std::string::npos) << line;
}

TEST(ImapInjection, DovecotKeepsEveryFolderAndMessage) {
    test::DovecotServer dovecot;
    const std::string message = "From: ann@example.org\r\nSubject: a\r\n\r\nHello.\r\n";
    dovecot.save("alice", "INBOX", message);
    dovecot.save("alice", "INBOX", message);
    dovecot.save("alice", "Trash", message);
    const auto before = dovecot.doveadm("mailbox status -u alice messages '*'");
    const auto session = LiveIMAPSession::connect(
        {"127.0.0.1", dovecot.imapsPort(), TransportSecurity::implicitTLS}, "alice", "secret", nullptr,
        "alice@example.org", TLSSettings{dovecot.certificatePath()});
    session->select("INBOX");
    for (const Injection& row : injections())
        expectRefused(*session, row);
    // The session is still in step with the server.
    EXPECT_EQ(session->search({std::string("Hello"), {}, std::nullopt, false}),
              (std::vector<std::uint32_t>{1, 2}));
    session->close();
    const auto after = dovecot.doveadm("mailbox status -u alice messages '*'");
    // The '*' pattern covers every folder, so an added or lost folder shows up as well as a
    // changed count. The two checks that follow rule out a match between two equally useless
    // outputs.
    EXPECT_EQ(after, before);
    EXPECT_NE(after.find("Trash messages=1"), std::string::npos) << after;
    EXPECT_NE(after.find("INBOX messages=2"), std::string::npos) << after;
}

} // namespace
} // namespace tolvex
