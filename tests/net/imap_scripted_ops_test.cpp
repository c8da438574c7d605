// Session operations against a scripted server: what Dovecot cannot play (Gmail's category search) or
// must not (responses too large for the client to hold).
#include "net/imap_test_peers.h"
#include "net/imap/live_imap_session.h"

#include <gtest/gtest.h>

#include <mutex>

namespace tolvex {
namespace {

using test::PeerLink;
using test::ScriptedIMAPPeer;

// Each test gives its peer a fixed script of reads and replies, run strictly in step with the
// client. signedIn() plays the part they share, from the greeting to the opened INBOX, and then
// hands the link to the test's own steps. A reply must carry the tag of the command it answers, so
// every script takes it from the line just read. The session therefore has to send its commands in
// the scripted order, one per readLine().
std::string tagOf(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// Greets, signs alice in with the given capabilities and opens INBOX; then runs `rest`.
std::function<void(PeerLink&)> signedIn(const std::string& capabilities,
                                        std::function<void(PeerLink&)> rest) {
    // Captured by value because this function has returned by the time the peer runs the script.
    return [capabilities, rest](PeerLink& link) {
        link.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n");
        const std::string login = link.readLine();
        // The greeting names only the basics; the capabilities under test arrive with the sign-in
        // reply, so the session has to take them from there.
        link.send(tagOf(login) + " OK [CAPABILITY IMAP4rev1 " + capabilities + "] signed in\r\n");
        const std::string select = link.readLine();
        link.send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 4] ok\r\n" + tagOf(select) +
                  " OK [READ-WRITE] selected\r\n");
        rest(link);
    };
}

void answerLogout(PeerLink& link) {
    const std::string logout = link.readLine();
    // An empty line means there is no command to answer.
    if (!logout.empty())
        link.send("* BYE bye\r\n" + tagOf(logout) + " OK done\r\n");
}

std::shared_ptr<LiveIMAPSession> connect(int port) {
    return LiveIMAPSession::connect({"127.0.0.1", port, TransportSecurity::plainText}, "alice", "secret",
                                    nullptr, "alice@example.org");
}

TEST(ScriptedIMAP, AsksGmailForTheUIDsOfACategoryTab) {
    std::mutex mutex;
    std::string search;
    // X-GM-EXT-1 is the capability that announces Gmail's search extension, X-GM-RAW.
    ScriptedIMAPPeer peer(signedIn("X-GM-EXT-1 UIDPLUS", [&](PeerLink& link) {
        const std::string line = link.readLine();
        {
            // The script stores the line while the test body reads it later, so both sides lock.
            std::lock_guard lock(mutex);
            search = line;
        }
        // The UIDs are sent out of order on purpose; the session returns them as a set, so 3 2
        // becomes {2, 3}.
        link.send("* SEARCH 3 2\r\n" + tagOf(line) + " OK done\r\n");
        answerLogout(link);
    }));
    const auto session = connect(peer.port());
    EXPECT_EQ(session->select("INBOX").messageCount, 3);
    EXPECT_EQ(session->tabUIDs(ServerTab::promotions, {2, 9}), (std::set<std::uint32_t>{2, 3}));
    {
        std::lock_guard lock(mutex);
        EXPECT_NE(search.find("UID SEARCH UID 2:9 X-GM-RAW \"category:promotions\""), std::string::npos)
            << search;
    }
    session->close();
}

TEST(ScriptedIMAP, RefusesHeaderResponsesBeyondTheirCapButTakesLargeMessages) {
    // 16 bytes of header, 2,097,152 of filler and a final CRLF make 2,097,170 bytes, well over the
    // 256 KiB allowed for headers.
    const std::string message = "Subject: big\r\n\r\n" + std::string(2 * 1024 * 1024, 'x') + "\r\n";
    ScriptedIMAPPeer peer(signedIn("UIDPLUS", [&](PeerLink& link) {
        const std::string raw = link.readLine();
        // The number in braces announces how many bytes follow the line break, so it must match
        // the message exactly or the closing bracket would be misread.
        link.send("* 1 FETCH (UID 1 BODY[] {" + std::to_string(message.size()) + "}\r\n" + message + ")\r\n" +
                  tagOf(raw) + " OK done\r\n");
        link.readLine();
        // A header block of a megabyte is not a header.
        link.send("* 1 FETCH (UID 1 BODY[HEADER.FIELDS (LIST-ID)] {1048576}\r\n" + std::string(1 << 20, 'y'));
        // No tagged reply follows the header block, so the session must give up on the size and
        // not wait for the command to finish. The block is 1,048,576 bytes, four times the cap.
        link.readLine();
    }));
    const auto session = connect(peer.port());
    session->select("INBOX");
    // The cap depends on what was asked for: the same session takes this larger message whole.
    EXPECT_EQ(session->rawMessage(1).size(), message.size());
    try {
        session->headersInUIDRange({1, 1});
        ADD_FAILURE() << "accepted";
    } catch (const ConnectionError& error) {
        EXPECT_EQ(error.kind(), ConnectionError::Kind::protocol);
        EXPECT_NE(std::string(error.what()).find("more than 256 KiB"), std::string::npos) << error.what();
    }
    session->close();
}

} // namespace
} // namespace tolvex
