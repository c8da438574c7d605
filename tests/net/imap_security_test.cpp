// What the IMAP connection refuses before it signs in, against scripted peers on 127.0.0.1, and the
// pieces below it that need no server: the response cap, the loopback test and the protocol log.
#include "net/http/access_token_provider.h"
#include "net/http/ledgered_http.h"
#include "net/http/oauth_error.h"
#include "net/imap/imap_connection.h"
#include "net/imap/imap_response_guard.h"
#include "net/imap/live_imap_session.h"
#include "net/imap_test_peers.h"
#include "net/loopback_host.h"
#include "net/protocol_log.h"
#include "store/mail_store.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace tolvex {
namespace {

using test::PeerLink;
using test::ScriptedIMAPPeer;

// Whatever security mode the caller asks for goes into the endpoint, startTLS as well as
// plainText. The five-second limits keep a test from hanging when a peer goes quiet.
IMAPConnectionSettings plainSettings(int port, TransportSecurity security) {
    IMAPConnectionSettings settings;
    settings.endpoint = {"127.0.0.1", port, security};
    settings.connectTimeout = std::chrono::seconds(5);
    settings.ioTimeout = std::chrono::seconds(5);
    return settings;
}

// The error of opening a connection to the peer, or a failure when it opens.
ConnectionError openError(const IMAPConnectionSettings& settings) {
    // The opened connection is not kept, since callers want only the error. An exception of
    // another type is not caught here and fails the test by escaping.
    try {
        IMAPConnection::open(settings);
    } catch (const ConnectionError& error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned. Its kind, network, also fails the callers' checks for security or protocol.
    ADD_FAILURE() << "the connection opened";
    return ConnectionError(ConnectionError::Kind::network, "");
}

// Each script takes the exchange to a different point before TLS begins and stops there. The kind
// shows that the refusal counts as a security matter, and the text shows which of the refusals it
// was, so one cannot pass for another.
TEST(StartTLSRefusals, EachEndsTheConnectionWithASecurityError) {
    const struct {
        const char* name;
        std::function<void(PeerLink&)> script;
        const char* text;
    } cases[] = {
        {"not offered", [](PeerLink& peer) { peer.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n"); },
         "does not offer STARTTLS"},
        {"not offered, capabilities asked",
         [](PeerLink& peer) {
             // This greeting carries no capability list, so the client has to ask for one before
             // it can know about STARTTLS.
             peer.send("* OK ready\r\n");
             const std::string command = peer.readLine();
             // An IMAP reply must repeat the tag of the command it completes. For a line such as
             // "A1 CAPABILITY" the part before the first space is "A1", and the closing OK is sent
             // under it.
             const std::string tag = command.substr(0, command.find(' '));
             peer.send("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tag + " OK done\r\n");
         },
         "does not offer STARTTLS"},
        {"refused",
         [](PeerLink& peer) {
             peer.send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n");
             const std::string command = peer.readLine();
             peer.send(command.substr(0, command.find(' ')) + " NO TLS is not available today\r\n");
         },
         "refused STARTTLS"},
        {"bytes after the OK",
         [](PeerLink& peer) {
             peer.send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n");
             const std::string command = peer.readLine();
             // The extra line leaves in the same send as the tagged OK, ahead of any TLS
             // handshake. A client that kept those bytes would later treat unencrypted
             // capabilities as if they had come over TLS.
             peer.send(command.substr(0, command.find(' ')) +
                       " OK begin TLS\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n");
         },
         "sent data before the secure connection began"},
        {"pre-authenticated",
         [](PeerLink& peer) { peer.send("* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome\r\n"); },
         "skipped the sign-in"},
    };
    // A new peer serves each case because a peer accepts a single connection. Its destructor joins
    // the script thread at the end of each pass, before the next peer starts.
    for (const auto& c : cases) {
        ScriptedIMAPPeer peer(c.script);
        const ConnectionError error = openError(plainSettings(peer.port(), TransportSecurity::startTLS));
        EXPECT_EQ(error.kind(), ConnectionError::Kind::security) << c.name << ": " << error.what();
        EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos)
            << c.name << ": " << error.what();
    }
}

TEST(PlainText, RefusedForOtherHostsBeforeAnyRowOrConnection) {
    test::TempDir folder;
    auto store = std::make_shared<MailStore>((folder / "mail.sqlite").string(), Bytes(32, 1));
    auto ledger = std::make_shared<NetworkLedger>(store);
    // None of these is this computer: a private address, the neighbour of ::1, and a name that
    // only begins with "localhost", which a prefix comparison would wrongly let through.
    for (const char* host : {"mail.example.com", "10.0.0.1", "::2", "localhost.example.com"}) {
        try {
            LiveIMAPSession::connect({host, 143, TransportSecurity::plainText}, "alice", "secret", ledger,
                                     "a@b");
            ADD_FAILURE() << host;
        } catch (const ConnectionError& error) {
            EXPECT_EQ(error.kind(), ConnectionError::Kind::security);
            EXPECT_NE(
                std::string(error.what()).find("Unencrypted connections are only allowed to this computer"),
                std::string::npos)
                << error.what();
        }
    }
    // The ledger writes to this same store, so an empty list shows that the refusal comes before a
    // network event is recorded.
    EXPECT_TRUE(store->fetchNetworkEvents(10).empty());
}

TEST(PlainText, AllowedToLoopbackWhereTheGreetingIsRead) {
    ScriptedIMAPPeer peer(
        [](PeerLink& link) { link.send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n"); });
    // The connection is declared after the peer and is therefore destroyed first. The peer's
    // destructor waits for its thread, which after the greeting sits in readLine until the client
    // closes or five seconds pass.
    const auto connection = IMAPConnection::open(plainSettings(peer.port(), TransportSecurity::plainText));
    EXPECT_FALSE(connection->isEncrypted());
    // The peer announced AUTH=PLAIN in capitals; the lower-case question shows that capability
    // names are compared without regard to case.
    EXPECT_TRUE(connection->hasCapability("auth=plain"));
    connection->cancel();
}

// The error must arrive as OAuthError, not wrapped in a ConnectionError, so that the caller can
// still tell a signed-out account from a server that cannot be reached.
TEST(XOAuth2, ATokenProviderFailurePassesUnchangedBeforeAnyConnection) {
    test::TempDir folder;
    auto store = std::make_shared<MailStore>((folder / "mail.sqlite").string(), Bytes(32, 2));
    auto ledger = std::make_shared<NetworkLedger>(store);
    // Expired, and nothing to refresh with: the provider refuses without a request.
    auto provider = std::make_shared<AccessTokenProvider>(
        OAuthTokens{"old", std::nullopt, currentTimestamp() - std::chrono::hours(1)},
        OAuthClient(OAuthProvider::google("test-client", std::nullopt), nullptr,
                    std::make_shared<LedgeredHTTP::Configuration>()),
        nullptr);
    // A closed port: had a connection been tried, its error would come instead.
    const ServerEndpoint endpoint{"127.0.0.1", test::freeLoopbackPort(), TransportSecurity::implicitTLS};
    try {
        LiveIMAPSession::connect(endpoint, "bob", MailCredential::withOAuth(provider), ledger,
                                 "bob@example.org");
        ADD_FAILURE() << "connected";
    } catch (const OAuthError& error) {
        EXPECT_STREQ(error.what(), "Signed out: please sign in to your account again.");
    }
    // The attempt leaves one row although it ends at the token, unlike a refused plain-text host,
    // which leaves none.
    EXPECT_EQ(store->fetchNetworkEvents(10).size(), 1u);
}

TEST(ResponseCap, AGreetingOverTheCapFails) {
    // The greeting is 5 + 70,000 + 2 = 70,007 bytes, above the 65,536 allowed below, and its line
    // end comes only after the cap has been passed.
    ScriptedIMAPPeer peer([](PeerLink& link) { link.send("* OK " + std::string(70'000, 'x') + "\r\n"); });
    IMAPConnectionSettings settings = plainSettings(peer.port(), TransportSecurity::plainText);
    settings.responseByteLimit = 65'536;
    const ConnectionError error = openError(settings);
    // An oversized response is a protocol error, kept apart from the security refusals above.
    EXPECT_EQ(error.kind(), ConnectionError::Kind::protocol) << error.what();
    EXPECT_NE(std::string(error.what()).find("more than 64 KiB"), std::string::npos) << error.what();
}

// The cap applies to the text of one response, not to the whole stream: two lines of 98 + 2 = 100
// bytes both pass at a cap of 100, while a single line of 99 + 2 = 101 fails.
TEST(ResponseCap, CountsResponseTextButNotLiteralContents) {
    // In the case with text after a literal, the opening line is 23 bytes and the tail 93. Each
    // would fit alone, but together they make 116, so the count has to carry on across the
    // literal. The split case cuts the size itself into "10" and "00", so the guard must remember
    // an unfinished size between reads. With {x} nothing is skipped, and the next line of 101
    // bytes fails.
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        bool accepted;
    } cases[] = {
        {"lines at the cap", {std::string(98, 'a') + "\r\n", std::string(98, 'b') + "\r\n"}, true},
        {"one line over the cap", {std::string(99, 'a') + "\r\n"}, false},
        {"a long literal", {"* 1 FETCH (BODY[] {1000}\r\n", std::string(1000, 'z'), ")\r\n"}, true},
        {"literal split over reads",
         {"* 1 FETCH (BODY[] {10", "00}\r\n", std::string(600, 'z'), std::string(400, 'z'), ")\r\n"},
         true},
        {"text after a literal still counts",
         {"* 1 FETCH (BODY[] {4}\r\n", "zzzz", std::string(90, ' ') + ")\r\n"},
         false},
        {"a binary literal", {"* 1 FETCH (BINARY[] ~{500}\r\n", std::string(500, '\0'), ")\r\n"}, true},
        {"a brace that is no literal", {"* OK {x}\r\n", std::string(99, 'q') + "\r\n"}, false},
    };
    for (const auto& c : cases) {
        IMAPResponseGuard guard(100);
        bool accepted = true;
        // Once a piece is refused, the && stops further pieces from reaching the guard, and the
        // result stays false.
        for (const auto& piece : c.pieces)
            accepted = accepted && guard.consume(piece);
        EXPECT_EQ(accepted, c.accepted) << c.name;
    }
}

TEST(Loopback, HostTexts) {
    // The same three names for IMAP, SMTP and http.
    for (const char* host : {"localhost", "LOCALHOST", "127.0.0.1", "::1", "[::1]"}) {
        // Both functions get the same texts, so a change to one that is not made to the other
        // shows up here.
        EXPECT_TRUE(isLoopbackHost(host)) << host;
        EXPECT_TRUE(LedgeredHTTP::isLoopbackHost(host)) << host;
    }
    for (const char* host : {"mail.example.com", "localhost.example.com", "localhost.", "127.1.2.3",
                             "128.0.0.1", "10.0.0.1", "::2", "", "0.0.0.0", "my-localhost"}) {
        EXPECT_FALSE(LedgeredHTTP::isLoopbackHost(host)) << host;
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

TEST(Loopback, ResolvedAddresses) {
    sockaddr_in v4{};
    // inet_pton fills in the address alone, so the family has to be set by hand; it tells which
    // kind of address stands behind the sockaddr pointer.
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.53", &v4.sin_addr);
    EXPECT_TRUE(isLoopbackAddress(reinterpret_cast<sockaddr*>(&v4)));
    inet_pton(AF_INET, "192.168.1.1", &v4.sin_addr);
    EXPECT_FALSE(isLoopbackAddress(reinterpret_cast<sockaddr*>(&v4)));
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    // This is the IPv4 loopback address written in its IPv6-mapped form, which has to count as
    // loopback as well.
    inet_pton(AF_INET6, "::ffff:127.0.0.1", &v6.sin6_addr);
    EXPECT_TRUE(isLoopbackAddress(reinterpret_cast<sockaddr*>(&v6)));
    // A link-local address that also ends in 1, so looking at the last group alone would not be
    // enough.
    inet_pton(AF_INET6, "fe80::1", &v6.sin6_addr);
    EXPECT_FALSE(isLoopbackAddress(reinterpret_cast<sockaddr*>(&v6)));
}

TEST(ProtocolLogLines, NeverCarrySignInData) {
    std::vector<std::string> lines;
    // The sink keeps a reference to lines, which is declared first and so outlives the log.
    ProtocolLog log("imap test", [&](const std::string& line) { lines.push_back(line); });
    using Direction = ProtocolLog::Direction;
    // LOGIN as the library writes it, piece by piece, with the password marked private.
    for (const char* piece : {"1", " ", "LOGIN", " ", "alice", " "})
        log.take(Direction::sent, piece);
    // One private piece hides the whole line, including the user name that came before it
    // unmarked. This works because pieces are held until the CRLF completes the line.
    log.take(Direction::sent, "\"pa ss\"", true);
    log.take(Direction::sent, "\r\n");
    // A LOGIN whose password the library did not mark.
    log.take(Direction::sent, "2 login alice hunter2\r\n");
    // XOAUTH2 sent while the connection says sign-in data is going out.
    log.setSendingSecrets(true);
    // While the switch is on, whole lines are hidden, even the second one, which has no command
    // name to recognise it by.
    log.take(Direction::sent, "3 AUTHENTICATE XOAUTH2 dXNlcj1ib2IBYXV0aD1CZWFyZXIgdG9rZW4BAQ==\r\n");
    log.take(Direction::sent, "bm90IGEgc2VjcmV0Cg==\r\n");
    log.setSendingSecrets(false);
    log.take(Direction::sent, "4 SELECT INBOX\r\n");
    // One received piece with two line ends gives two log lines.
    log.take(Direction::received, "* 3 EXISTS\r\n4 OK [READ-WRITE] done\r\n");

    // Five sent lines and two received ones. The check is fatal because the indexes below would
    // otherwise read past the end.
    ASSERT_EQ(lines.size(), 7u);
    for (const auto& line : lines) {
        for (const char* secret : {"pa ss", "hunter2", "dXNlcj1", "bm90IGEg", "alice"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_EQ(lines[0], "imap test C: [sign-in data hidden]");
    // An unmarked LOGIN is recognised by its command word, in lower case too; the tag and command
    // stay and everything after them is hidden.
    EXPECT_EQ(lines[1], "imap test C: 2 login [hidden]");
    EXPECT_EQ(lines[2], "imap test C: [sign-in data hidden]");
    EXPECT_EQ(lines[3], "imap test C: [sign-in data hidden]");
    EXPECT_EQ(lines[4], "imap test C: 4 SELECT INBOX");
    EXPECT_EQ(lines[5], "imap test S: * 3 EXISTS");
    EXPECT_EQ(lines[6], "imap test S: 4 OK [READ-WRITE] done");
}

} // namespace
} // namespace tolvex
