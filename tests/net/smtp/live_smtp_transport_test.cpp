// The SMTP transport against a real SMTP server (aiosmtpd) on 127.0.0.1: what arrives, how every class
// of failure reaches the outbox, sign-in refusals, the configured security, and cancelling.
#include "net/http/access_token_provider.h"
#include "net/imap_test_peers.h"
#include "net/network_ledger.h"
#include "net/smtp/live_smtp_transport.h"
#include "net/smtp/smtp_test_peer.h"
#include "platform/cancellation_error.h"
#include "platform/log.h"
#include "store/mail_store.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace tolvex {
namespace {

using test::SMTPTestPeer;
using namespace std::chrono_literals;

const std::string password = "secret-pw";

// Builds a message with a fixed subject, the body "Hello\n", no Cc and no threading headers, so
// that a case names just the addresses or attachments it is about. A test that needs another body
// sets `text` on the result.
OutgoingMessage message(std::vector<MailAddress> to, std::vector<MailAddress> bcc = {},
                        std::vector<OutgoingAttachment> attachments = {},
                        MailAddress from = MailAddress::make(std::nullopt, "ann@example.test")) {
    return OutgoingMessage::make(std::move(from), std::move(to), {}, std::move(bcc), "Test", "Hello\n",
                                 std::move(attachments), std::nullopt, {});
}

MailAddress address(const std::string& text) {
    return MailAddress::make(std::nullopt, text);
}

// Builds a transport that signs in as "alice" for account "acct-1" and trusts the peer's own
// certificate. The host defaults to the address; a test that wants to see a name in the ledger
// passes one. Without a ledger argument the transport gets a null one.
LiveSMTPTransport transportFor(const SMTPTestPeer& peer, TransportSecurity security,
                               MailCredential credential, std::shared_ptr<NetworkLedger> ledger = nullptr,
                               const std::string& host = "127.0.0.1") {
    LiveSMTPTransport transport({host, peer.port(), security}, "alice", std::move(credential),
                                std::move(ledger), "acct-1");
    // The settings are read back and stored again with one field changed, so the other values the
    // transport was built with stay as they were.
    SMTPSettings settings = transport.connectionSettings();
    settings.tls.extraTrustAnchor = peer.certificatePath();
    transport.setConnectionSettings(settings);
    return transport;
}

// Gives the failure of a send, or nothing when the send went through, so callers assert that a
// value is there before they look into it. Only SendFailure is caught: another exception, such as
// a CancellationError, leaves the helper and fails the test.
std::optional<SendFailure> failureOf(LiveSMTPTransport& transport, const OutgoingMessage& outgoing) {
    try {
        transport.send(outgoing);
    } catch (const SendFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Drops a carriage return only when a line feed follows directly, so "a\r\nb\rc" becomes
// "a\nb\rc". A lone carriage return stays and would still show up as a difference in a comparison
// with the body that was written.
std::string unixLines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// Makes a provider that holds one ready token. The caller picks the expiry: an hour ahead gives a
// token that can be used at once, an hour back gives the signed-out case. The OAuth addresses
// point to port 9 of this computer, and the callback that takes changed tokens does nothing.
std::shared_ptr<AccessTokenProvider> tokenProvider(const std::string& token, Timestamp expiresAt) {
    OAuthProvider provider;
    provider.name = "Test";
    provider.clientID = "client";
    provider.authorizeURL = "https://127.0.0.1:9/authorize";
    provider.tokenURL = "https://127.0.0.1:9/token";
    OAuthClient client(provider, std::make_shared<NetworkLedger>(nullptr),
                       std::make_shared<LedgeredHTTP::Configuration>());
    return std::make_shared<AccessTokenProvider>(OAuthTokens{token, std::nullopt, expiresAt},
                                                 std::move(client), [](const OAuthTokens&) {});
}

// One send is checked from both ends: the session (TLS, sign-in, envelope) and the content, which
// the peer has parsed again. The umlauts, the snowman and the attachment make the message one that
// cannot go out as plain ASCII text without encoding.
TEST(SMTPDelivery, StartTLSWithPasswordDeliversEnvelopeWithoutBccAndEncodedHeaders) {
    SMTPTestPeer peer(SMTPTestPeer::Security::startTLS);
    LiveSMTPTransport transport =
        transportFor(peer, TransportSecurity::startTLS, MailCredential::withPassword(password));
    const std::string subject = "Grüße aus Köln – ☃ weekly notes";
    // The lines starting with dots are the ones SMTP treats specially: a line of a single dot
    // would end the content early if it went out unchanged. The last lines add characters outside
    // ASCII, so the same body has to survive both the encoding and the dots.
    const std::string body = "Hello\n.hidden line\n..two dots\n.\nGröße: ½ € 日本\nend\n";
    OutgoingMessage outgoing = OutgoingMessage::make(
        MailAddress::make("Jörg Müller", "joerg@example.test"),
        {address("bob@example.test"), MailAddress::make("Zoë Ångström", "zoe@example.test")},
        {address("carol@example.test")},
        {address("hidden-one@example.test"), address("hidden-two@example.test")}, subject, body,
        {{"notes.txt", "text/plain", {'n', 'o', 't', 'e', 's'}}}, std::nullopt, {});

    transport.send(outgoing);

    const std::vector<test::ReceivedMessage> received = peer.messages();
    ASSERT_EQ(received.size(), 1u) << peer.log();
    const nlohmann::json& record = received[0].record;
    EXPECT_EQ(record["tls"], true);
    // The client names itself by the address of its end of the connection, in the square brackets
    // that SMTP asks for around an address literal.
    EXPECT_EQ(record["ehlo"], "[127.0.0.1]");
    EXPECT_EQ(record["auth"]["mechanism"], "PLAIN");
    EXPECT_EQ(record["auth"]["login"], "alice");
    EXPECT_EQ(record["mail_from"], "joerg@example.test");
    // The envelope lists To, then Cc, then Bcc, each in the order given. The comparison is of
    // whole arrays, so a missing, doubled or reordered recipient fails it.
    EXPECT_EQ(record["rcpt_tos"],
              nlohmann::json({"bob@example.test", "zoe@example.test", "carol@example.test",
                              "hidden-one@example.test", "hidden-two@example.test"}));

    // The blind copies are envelope recipients only.
    const std::string& raw = received[0].raw;
    const auto names = record["header_names"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count(names.begin(), names.end(), "bcc"), 0);
    // Searching the raw text as well catches a blind copy that leaks under another header or into
    // the body, which counting the "bcc" headers would miss.
    EXPECT_EQ(raw.find("hidden-one"), std::string::npos);
    EXPECT_EQ(raw.find("hidden-two"), std::string::npos);

    // 7-bit on the wire, and decoded by another parser into exactly what was written.
    EXPECT_TRUE(
        std::all_of(raw.begin(), raw.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(record["subject"], subject);
    EXPECT_EQ(record["from_name"], "Jörg Müller");
    // Line ends change to CRLF on the way, so they are brought back before the comparison; apart
    // from that the text must match to the character.
    EXPECT_EQ(unixLines(record["text"].get<std::string>()), body);
    EXPECT_EQ(record["attachments"], nlohmann::json({"notes.txt"}));
}

// Signs in with a token instead of a password and uses TLS from the first byte. The store is a
// real one in a temporary folder, so the ledger row is read back from where the ledger wrote it.
TEST(SMTPDelivery, ImplicitTLSWithXOAuth2WritesTheLedgerRowFirst) {
    SMTPTestPeer peer(SMTPTestPeer::Security::implicitTLS);
    test::TempDir folder;
    auto store = std::make_shared<MailStore>((folder / "mail.sqlite").string(), MailStore::generateKey());
    auto ledger = std::make_shared<NetworkLedger>(store);
    LiveSMTPTransport transport = transportFor(
        peer, TransportSecurity::implicitTLS,
        MailCredential::withOAuth(tokenProvider("good-token", currentTimestamp() + std::chrono::hours(1))),
        ledger, "localhost");

    // Two visible recipients and one blind copy: both the envelope and the ledger row count three.
    transport.send(message({address("bob@example.test"), address("carol@example.test")},
                           {address("hidden@example.test")}));

    const std::vector<test::ReceivedMessage> received = peer.messages();
    ASSERT_EQ(received.size(), 1u) << peer.log();
    EXPECT_EQ(received[0].record["tls"], true);
    EXPECT_EQ(received[0].record["auth"]["mechanism"], "XOAUTH2");
    EXPECT_EQ(received[0].record["auth"]["login"], "alice");
    EXPECT_EQ(received[0].record["rcpt_tos"].size(), 3u);

    // Up to ten rows are asked for although one is expected, so that a second row for the same
    // send would fail the size check instead of being cut off by the limit.
    const std::vector<NetworkEvent> events = store->fetchNetworkEvents(10);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "smtp");
    // The row holds the host as configured, not the address it resolves to, which is why this test
    // connects by name. Its detail gives the number of recipients and none of their addresses.
    EXPECT_EQ(events[0].host, "localhost");
    EXPECT_EQ(events[0].port, peer.port());
    EXPECT_TRUE(events[0].encrypted);
    EXPECT_EQ(events[0].accountID, "acct-1");
    EXPECT_EQ(events[0].detail, "Send to 3 recipients");
}

// No encryption is accepted here because the host is 127.0.0.1. The peer is set up with LOGIN, so
// the client must sign in by that mechanism and not by PLAIN, which it uses in the STARTTLS test
// above.
TEST(SMTPDelivery, PlainTextToThisComputerWithAuthLogin) {
    SMTPTestPeer peer(SMTPTestPeer::Security::none, "LOGIN");
    LiveSMTPTransport transport =
        transportFor(peer, TransportSecurity::plainText, MailCredential::withPassword(password));

    transport.send(message({address("bob@example.test")}));

    const std::vector<test::ReceivedMessage> received = peer.messages();
    ASSERT_EQ(received.size(), 1u) << peer.log();
    EXPECT_EQ(received[0].record["tls"], false);
    EXPECT_EQ(received[0].record["auth"]["mechanism"], "LOGIN");
}

TEST(SMTPDelivery, AnASCIIBodyWithLinesStartingWithADotArrivesAsWritten) {
    SMTPTestPeer peer(SMTPTestPeer::Security::none, "PLAIN");
    LiveSMTPTransport transport =
        transportFor(peer, TransportSecurity::plainText, MailCredential::withPassword(password));
    // Plain ASCII goes out without a transfer encoding, so these lines reach the wire as they stand.
    const std::string body = ".first line\nmiddle\n.\n..two dots\n. dot and space\nlast.\n";
    OutgoingMessage outgoing = message({address("bob@example.test")});
    outgoing.text = body;

    transport.send(outgoing);

    const std::vector<test::ReceivedMessage> received = peer.messages();
    ASSERT_EQ(received.size(), 1u) << peer.log();
    const std::string& raw = received[0].raw;
    // The pattern starts with the blank line that ends the headers, so ".first line" is pinned to
    // the very start of the body. The client sends it as "..first line" and the server takes the
    // extra dot away again; doubling too little or too much would show here as a missing or an
    // extra dot.
    EXPECT_NE(raw.find("\r\n\r\n.first line\r\nmiddle\r\n.\r\n..two dots\r\n. dot and space\r\nlast.\r\n"),
              std::string::npos)
        << raw;
    EXPECT_EQ(unixLines(received[0].record["text"].get<std::string>()), body);
}

TEST(SMTPDelivery, TheProtocolLogShowsNeitherSecretsNorContent) {
    SMTPTestPeer peer(SMTPTestPeer::Security::implicitTLS);
    // The level belongs to the whole process, so the old one is kept and put back for the tests
    // that run after this one. Trace is set so that the protocol lines are written at all.
    const LogLevel before = Log::level();
    Log::setLevel(LogLevel::trace);
    // Capturing starts before the transports are built, so what they log while being set up is
    // searched too.
    testing::internal::CaptureStderr();
    LiveSMTPTransport withPassword =
        transportFor(peer, TransportSecurity::implicitTLS, MailCredential::withPassword(password));
    LiveSMTPTransport withToken = transportFor(
        peer, TransportSecurity::implicitTLS,
        MailCredential::withOAuth(tokenProvider("good-token", currentTimestamp() + std::chrono::hours(1))));
    OutgoingMessage outgoing = message({address("bob@example.test")});
    outgoing.text = "confidential words\n";
    // Both kinds of sign-in send the same message, so one log covers the password, the token and
    // the body text.
    withPassword.send(outgoing);
    withToken.send(outgoing);
    const std::string log = testing::internal::GetCapturedStderr();
    Log::setLevel(before);

    // The next three checks keep the search for secrets from passing for nothing: both messages
    // arrived, a protocol command was logged, and the sign-in line appears with its data replaced.
    // An empty log would contain no secrets either.
    ASSERT_EQ(peer.messages().size(), 2u) << peer.log();
    EXPECT_NE(log.find("C: MAIL FROM:<ann@example.test>"), std::string::npos) << log;
    EXPECT_NE(log.find("[sign-in data hidden]"), std::string::npos) << log;
    for (const std::string secret : {"secret-pw", "AGHbvVCaYHDpQ1RcbM5qgh==", "good-token",
                                     "dXNlcj1hbGljZQFhdXRo", "confidential words", "Y29uZmlkZW50aWFs"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
}

// The peer is told what to do by the addresses: each special recipient or sender makes it fail at
// one step. The cases walk through a session in order, from the recipients and the sender over the
// final reply to lost connections, and end with a message that is stopped for its size.
TEST(SMTPFailures, ScriptedRepliesGiveTheirKindsAndTexts) {
    SMTPTestPeer peer(SMTPTestPeer::Security::startTLS);
    const std::string notAccepted = "(message not accepted by the server)";
    const std::string unknown = "(acceptance unknown, retrying may duplicate the message)";
    // 4 << 20 is 4,194,304 bytes, about 5.6 million once written as base64. That stays below the
    // peer's limit of 10,485,760, so the upload starts, and it is long enough for the connection
    // to drop in the middle of it.
    const OutgoingAttachment large{"large.bin", "application/octet-stream",
                                   std::vector<std::uint8_t>(4 << 20, 0x5a)};
    // 8 << 20 is 8,388,608 bytes, which is still below the limit of 10,485,760. Base64 writes four
    // characters for three bytes, about 11.2 million in all, so the size that counts is the one of
    // the encoded message.
    const OutgoingAttachment tooLarge{"huge.bin", "application/octet-stream",
                                      std::vector<std::uint8_t>(8 << 20, 0x5a)};
    const struct {
        const char* name;
        OutgoingMessage outgoing;
        SendFailure::Kind kind;
        // The text is checked at both ends because the middle can vary, such as the system's words
        // for a lost connection or the exact size of a message. An empty suffix matches any text,
        // so cases with a complete prefix leave it empty.
        std::string prefix;
        std::string suffix;
        // Ten minutes keeps this wait out of the other cases; the case about a missing final
        // answer sets one second to run into it on purpose.
        std::chrono::milliseconds finalReplyTimeout = 600s;
    } cases[] = {
        {"550 at RCPT TO", message({address("bob@example.test"), address("refuse-550@example.test")}),
         SendFailure::Kind::permanent,
         "SMTP send failed during RCPT TO for <refuse-550@example.test>: server replied 550 5.1.1 Mailbox "
         "unavailable " +
             notAccepted,
         ""},
        {"451 at RCPT TO", message({address("busy-451@example.test")}), SendFailure::Kind::retryable,
         "SMTP send failed during RCPT TO for <busy-451@example.test>: server replied 451 4.7.1 Try again "
         "later " +
             notAccepted,
         ""},
        {"553 at MAIL FROM", message({address("bob@example.test")}, {}, {}, address("blocked@example.test")),
         SendFailure::Kind::permanent,
         "SMTP send failed during MAIL FROM: server replied 553 5.7.1 Sender address not allowed " +
             notAccepted,
         ""},
        {"554 after the content", message({address("reject-data-554@example.test")}),
         SendFailure::Kind::permanent,
         "SMTP send failed during message content: server replied 554 5.7.1 Message refused as spam (message "
         "rejected permanently)",
         ""},
        {"452 after the content", message({address("defer-data-452@example.test")}),
         SendFailure::Kind::retryable,
         "SMTP send failed during message content: server replied 452 4.3.1 Insufficient system storage "
         "(message "
         "rejected transiently)",
         ""},
        {"dropped after the final dot", message({address("drop-after-dot@example.test")}),
         SendFailure::Kind::unsafeToRetry, "SMTP send failed during message content: ", unknown},
        {"no final answer in time", message({address("slow-final@example.test")}),
         SendFailure::Kind::unsafeToRetry,
         "SMTP send failed during message content: timed out waiting for the final server reply " + unknown,
         "", 1s},
        {"dropped during the upload", message({address("drop-upload@example.test")}, {}, {large}),
         SendFailure::Kind::retryable, "SMTP send failed during message content: ", notAccepted},
        {"larger than the server's SIZE", message({address("bob@example.test")}, {}, {tooLarge}),
         SendFailure::Kind::permanent, "SMTP message too large: ", " bytes exceeds 10485760 byte limit"},
    };
    for (const auto& c : cases) {
        LiveSMTPTransport transport =
            transportFor(peer, TransportSecurity::startTLS, MailCredential::withPassword(password));
        // Starting from the transport's own settings keeps the trust anchor that transportFor()
        // put there. With fresh settings the peer's certificate would not be trusted, and the
        // cases would fail at STARTTLS instead of at their own step.
        SMTPSettings settings = transport.connectionSettings();
        settings.finalReplyTimeout = c.finalReplyTimeout;
        transport.setConnectionSettings(settings);
        const std::optional<SendFailure> failure = failureOf(transport, c.outgoing);
        ASSERT_TRUE(failure) << c.name;
        const std::string text = failure->what();
        EXPECT_EQ(failure->kind(), c.kind) << c.name << ": " << text;
        EXPECT_TRUE(text.starts_with(c.prefix)) << c.name << ": " << text;
        EXPECT_TRUE(text.ends_with(c.suffix)) << c.name << ": " << text;
    }
    EXPECT_TRUE(peer.messages().empty());
}

// A refusal by the server is permanent, since the same secret would be refused again, while an
// expired sign-in can be renewed by the user and the message sent later. The signed-out case uses
// the token that signs in elsewhere in this file; only its expiry, an hour back, makes the
// difference.
TEST(SMTPSignIn, RefusalsArePermanentAndAnExpiredSignInIsRetryable) {
    SMTPTestPeer peer(SMTPTestPeer::Security::implicitTLS);
    const struct {
        const char* name;
        MailCredential credential;
        SendFailure expected;
    } cases[] = {
        {"wrong password", MailCredential::withPassword("wrong"),
         SendFailure::permanent("SMTP authentication failed: 535 5.7.8 Authentication credentials invalid")},
        {"refused token",
         MailCredential::withOAuth(tokenProvider("stale-token", currentTimestamp() + std::chrono::hours(1))),
         SendFailure::permanent("SMTP authentication failed: 535 5.7.8 Username and Password not accepted")},
        {"signed out",
         MailCredential::withOAuth(tokenProvider("good-token", currentTimestamp() - std::chrono::hours(1))),
         SendFailure::retryable("Signed out: please sign in to your account again.")},
    };
    for (const auto& c : cases) {
        LiveSMTPTransport transport = transportFor(peer, TransportSecurity::implicitTLS, c.credential);
        const std::optional<SendFailure> failure =
            failureOf(transport, message({address("bob@example.test")}));
        ASSERT_TRUE(failure) << c.name;
        // Kind and text are compared together, so the server's own reply has to reach the user
        // unchanged behind the prefix.
        EXPECT_EQ(*failure, c.expected) << c.name << ": " << failure->what();
    }
    EXPECT_TRUE(peer.messages().empty());
}

// Each is a security failure, never "Can't reach": no retry secures the connection.
TEST(SMTPSecurity, AnUntrustedCertificateOrMissingOrRefusedStartTLSNeverFallsBack) {
    SMTPTestPeer tlsPeer(SMTPTestPeer::Security::implicitTLS);
    SMTPTestPeer plainPeer(SMTPTestPeer::Security::none);
    // Offers STARTTLS and then refuses it, which is not the same as never offering it: a client
    // that went on in plain text after the 454 would have been given every chance to do so.
    test::ScriptedIMAPPeer refusing([](test::PeerLink& link) {
        link.send("220 mail.example.test ready\r\n");
        link.readLine();
        link.send("250-mail.example.test\r\n250 STARTTLS\r\n");
        link.readLine();
        link.send("454 4.7.0 TLS not available\r\n");
        // Waits for whatever the client does next, so that the peer does not close the connection
        // first and turn the refusal into a lost connection.
        link.readLine();
    });
    // Built directly and not by transportFor(), because that helper would add the peer's
    // certificate as a trust anchor and the handshake would succeed.
    LiveSMTPTransport untrusted({"127.0.0.1", tlsPeer.port(), TransportSecurity::implicitTLS}, "alice",
                                password, nullptr, "acct-1");
    LiveSMTPTransport noStartTLS =
        transportFor(plainPeer, TransportSecurity::startTLS, MailCredential::withPassword(password));
    // The refusal comes before any TLS handshake, so this transport needs no trust anchor either.
    LiveSMTPTransport refused({"127.0.0.1", refusing.port(), TransportSecurity::startTLS}, "alice", password,
                              nullptr, "acct-1");
    // The transports are held by pointer, so the table uses the objects above as they are. The
    // first text stops at the opening bracket, because the reason behind it is left open; the
    // other two are matched through to the words given here.
    const std::pair<LiveSMTPTransport*, std::string> cases[] = {
        {&untrusted, "The server's certificate for 127.0.0.1 is not trusted ("},
        {&noStartTLS, "127.0.0.1 does not offer STARTTLS, so the connection cannot be secured. Check the "
                      "server's security setting."},
        {&refused, "127.0.0.1 refused STARTTLS, so the connection cannot be secured: 454 4.7.0 TLS not "
                   "available"},
    };
    for (const auto& [transport, text] : cases) {
        const std::optional<SendFailure> failure =
            failureOf(*transport, message({address("bob@example.test")}));
        ASSERT_TRUE(failure) << text;
        EXPECT_EQ(failure->kind(), SendFailure::Kind::permanent) << failure->what();
        EXPECT_TRUE(std::string(failure->what()).starts_with(text)) << failure->what();
    }
    EXPECT_TRUE(tlsPeer.messages().empty());
    EXPECT_TRUE(plainPeer.messages().empty());
}

// A port that accepts connections and then never says a word.
class SilentListener {
public:
    // The zeroed address leaves the port at 0, which makes the system choose a free one at bind;
    // getsockname then reads back which it was. Nothing calls accept: the system completes
    // connections for a listening socket by itself, so a client connects and then waits for a
    // greeting that never comes.
    SilentListener() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        listen(fd_, 4);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

// Stops a send in the two places where it waits for the server with nothing left to do itself:
// before the first reply, and after the whole message has been handed over. Both must end as a
// cancellation and not as a SendFailure.
TEST(SMTPCancel, AStopDuringTheGreetingOrTheFinalWaitEndsWithTheCancellation) {
    SilentListener silent;
    SMTPTestPeer peer(SMTPTestPeer::Security::startTLS);
    LiveSMTPTransport greeting({"127.0.0.1", silent.port(), TransportSecurity::plainText}, "alice", password,
                               nullptr, "acct-1");
    LiveSMTPTransport finalWait =
        transportFor(peer, TransportSecurity::startTLS, MailCredential::withPassword(password));
    const struct {
        const char* name;
        LiveSMTPTransport* transport;
        OutgoingMessage outgoing;
    } cases[] = {
        {"greeting", &greeting, message({address("bob@example.test")})},
        {"final wait", &finalWait, message({address("slow-final@example.test")})},
    };
    for (const auto& c : cases) {
        // A stop that has been requested cannot be taken back, so each case gets a source of its
        // own.
        std::stop_source stop;
        std::thread stopper([&stop] {
            // Half a second gives the send time to reach the wait it is meant to be stopped in.
            std::this_thread::sleep_for(500ms);
            stop.request_stop();
        });
        const auto started = std::chrono::steady_clock::now();
        // This check records a failure and goes on. One that left the test here would destroy the
        // thread before it is joined, which ends the whole process.
        EXPECT_THROW(c.transport->send(c.outgoing, stop.get_token()), CancellationError) << c.name;
        stopper.join();
        // Long before the greeting's or the final reply's own time runs out.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << c.name;
    }
}

} // namespace
} // namespace tolvex
