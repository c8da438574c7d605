// The parts of the SMTP transport that need no real server: what the content looks like on the wire,
// how each failure reaches the outbox, what is refused before a connection is made, and how scripted
// hostile peers end a send.
#include "content/message_builder.h"
#include "net/imap_test_peers.h"
#include "net/smtp/live_smtp_transport.h"
#include "net/smtp/smtp_client.h"
#include "net/smtp/smtp_error.h"
#include "net/smtp/smtp_send_error.h"
#include "platform/cancellation_error.h"
#include "support/peer_process.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

namespace tolvex {
namespace {

using Phase = SMTPSendError::Phase;
using Acceptance = SMTPSendError::Acceptance;
using Cause = SMTPSendError::Cause;
using Timeout = SMTPSendError::Timeout;

// Lets the cases below be written as strings where the client takes bytes; the view is only used
// during the call, while the string still exists.
std::string transparent(const std::string& content) {
    return SMTPClient::transparentContent(
        std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

// A valid message with one recipient and one blind copy, without Cc, attachments or threading
// headers. Tests change one field of it, so that a refusal can come from that field alone.
OutgoingMessage sample() {
    return OutgoingMessage::make(MailAddress::make("Ann", "ann@example.test"),
                                 {MailAddress::make(std::nullopt, "bob@example.test")}, {},
                                 {MailAddress::make(std::nullopt, "hidden@example.test")}, "Hello", "Body\n",
                                 {}, std::nullopt, {});
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the CRLF of the last header, so that checks can ask for a header with its line end
// wherever it stands: "A: 1\r\n\r\nBody" gives "A: 1\r\n". The message must have a blank line;
// without one, npos + 2 wraps around to 1 and only the first character is left.
std::string headerBlock(const std::string& message) {
    return message.substr(0, message.find("\r\n\r\n") + 2);
}

// The cases hold four rules: a dot at the start of a line is doubled, a dot elsewhere is not; a
// lone CR or LF becomes CRLF; a last line without an end gets one; and empty content stays empty.
// In "\r\n\r\n." two of them meet: the dot opens the third line, so it is doubled, and the line is
// then closed, giving "\r\n\r\n..\r\n".
TEST(SMTPContent, IsDotStuffedWithCRLFLineEnds) {
    const struct {
        std::string content;
        std::string wire;
    } cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"no final line break", "no final line break\r\n"},
        {".starts with a dot\r\n..two\r\n.\r\nmid.dot\r\n",
         "..starts with a dot\r\n...two\r\n..\r\nmid.dot\r\n"},
        {"bare\nline\rends\r\n.\n", "bare\r\nline\r\nends\r\n..\r\n"},
        {"\r\n\r\n.", "\r\n\r\n..\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transparent(c.content), c.wire) << c.content;
}

// Whether a message may be sent again depends first on what is known of its acceptance. Unknown
// acceptance is unsafe to retry whatever the cause, since the server may already have the message.
// When it was not accepted, a 5xx reply is permanent, while a 4xx reply, a time-out, a lost
// connection or a cancellation can be retried.
TEST(SMTPFailures, TextsAndKindsFollowTheFailureTable) {
    const std::string unknown = "(acceptance unknown, retrying may duplicate the message)";
    // The same phase appears with different outcomes on purpose: a time-out during the upload is
    // retryable, because the content was never complete, but a time-out while waiting for the
    // final reply is not.
    const struct {
        SMTPSendError error;
        SendFailure::Kind kind;
        std::string text;
    } cases[] = {
        {{Phase::rcptTo, "bob@example.test", Cause::serverReply(550, "5.1.1 Mailbox unavailable"),
          Acceptance::notAccepted},
         SendFailure::Kind::permanent,
         "SMTP send failed during RCPT TO for <bob@example.test>: server replied 550 5.1.1 Mailbox "
         "unavailable "
         "(message not accepted by the server)"},
        {{Phase::rcptTo, "bob@example.test", Cause::serverReply(451, "4.7.1 Try again later"),
          Acceptance::notAccepted},
         SendFailure::Kind::retryable,
         "SMTP send failed during RCPT TO for <bob@example.test>: server replied 451 4.7.1 Try again later "
         "(message not accepted by the server)"},
        {{Phase::mailFrom, std::nullopt, Cause::timedOut(Timeout::writingCommand), Acceptance::notAccepted},
         SendFailure::Kind::retryable,
         "SMTP send failed during MAIL FROM: timed out writing the SMTP command (message not accepted by the "
         "server)"},
        {{Phase::data, std::nullopt, Cause::timedOut(Timeout::waitingForReply), Acceptance::notAccepted},
         SendFailure::Kind::retryable,
         "SMTP send failed during DATA: timed out waiting for the server's reply (message not accepted by "
         "the "
         "server)"},
        {{Phase::messageContent, std::nullopt, Cause::transportError("The connection to h was lost."),
          Acceptance::notAccepted},
         SendFailure::Kind::retryable,
         "SMTP send failed during message content: transport error: The connection to h was lost. (message "
         "not "
         "accepted by the server)"},
        {{Phase::messageContent, std::nullopt, Cause::timedOut(Timeout::uploadingContent),
          Acceptance::notAccepted},
         SendFailure::Kind::retryable,
         "SMTP send failed during message content: timed out uploading message content (message not accepted "
         "by "
         "the server)"},
        {{Phase::messageContent, std::nullopt, Cause::cancelled(), Acceptance::notAccepted},
         SendFailure::Kind::retryable,
         "SMTP send failed during message content: cancelled (message not accepted by the server)"},
        {{Phase::messageContent, std::nullopt, Cause::connectionLost(), Acceptance::unknown},
         SendFailure::Kind::unsafeToRetry,
         "SMTP send failed during message content: connection lost " + unknown},
        {{Phase::messageContent, std::nullopt, Cause::timedOut(Timeout::waitingForFinalReply),
          Acceptance::unknown},
         SendFailure::Kind::unsafeToRetry,
         "SMTP send failed during message content: timed out waiting for the final server reply " + unknown},
        {{Phase::messageContent, std::nullopt, Cause::timedOut(Timeout::unknownStage), Acceptance::unknown},
         SendFailure::Kind::unsafeToRetry,
         "SMTP send failed during message content: timed out " + unknown},
        {{Phase::messageContent, std::nullopt, Cause::serverReply(554, "5.7.1 Spam"),
          Acceptance::rejectedPermanently},
         SendFailure::Kind::permanent,
         "SMTP send failed during message content: server replied 554 5.7.1 Spam (message rejected "
         "permanently)"},
        {{Phase::messageContent, std::nullopt, Cause::serverReply(452, "4.3.1 Full"),
          Acceptance::rejectedTransiently},
         SendFailure::Kind::retryable,
         "SMTP send failed during message content: server replied 452 4.3.1 Full (message rejected "
         "transiently)"},
    };
    for (const auto& c : cases) {
        // The error's own text and the text of the failure made from it must be the same, so that
        // the log and the outbox tell one story.
        EXPECT_EQ(std::string(c.error.what()), c.text);
        EXPECT_EQ(LiveSMTPTransport::failureFor(c.error), SendFailure(c.kind, c.text)) << c.text;
    }

    // Errors outside the steps of a send carry no acceptance, so their kind alone decides. A
    // refused sign-in, a refused send, a bad address and a message over the limit would fail again
    // in the same way and are permanent; trouble with the connection, TLS or the form of a reply
    // may pass and is retryable.
    const struct {
        SMTPError error;
        SendFailure::Kind kind;
        std::string text;
    } errors[] = {
        {{SMTPError::Kind::authenticationFailed, "535 5.7.8 Bad"},
         SendFailure::Kind::permanent,
         "SMTP authentication failed: 535 5.7.8 Bad"},
        {{SMTPError::Kind::sendFailed, "x"}, SendFailure::Kind::permanent, "SMTP send failed: x"},
        {{SMTPError::Kind::invalidEmailAddress, "x"},
         SendFailure::Kind::permanent,
         "SMTP invalid email address: x"},
        {SMTPError::messageTooLarge(2000, 1000), SendFailure::Kind::permanent,
         "SMTP message too large: 2000 bytes exceeds 1000 byte limit"},
        {{SMTPError::Kind::connectionFailed, "x"}, SendFailure::Kind::retryable, "SMTP connection failed: x"},
        {{SMTPError::Kind::invalidResponse, "x"}, SendFailure::Kind::retryable, "SMTP invalid response: x"},
        {{SMTPError::Kind::commandFailed, "x"}, SendFailure::Kind::retryable, "SMTP command failed: x"},
        {{SMTPError::Kind::tlsFailed, "x"}, SendFailure::Kind::retryable, "SMTP TLS failed: x"},
        {{SMTPError::Kind::unexpectedResponse, "x"},
         SendFailure::Kind::retryable,
         "SMTP unexpected response: x"},
    };
    for (const auto& c : errors)
        EXPECT_EQ(LiveSMTPTransport::failureFor(c.error), SendFailure(c.kind, c.text)) << c.text;
}

// Only exactly one recipient takes the singular; zero is written with the plural like the larger
// counts.
TEST(SMTPLedger, DetailCountsEveryRecipient) {
    EXPECT_EQ(LiveSMTPTransport::ledgerDetail(0), "Send to 0 recipients");
    EXPECT_EQ(LiveSMTPTransport::ledgerDetail(1), "Send to 1 recipient");
    EXPECT_EQ(LiveSMTPTransport::ledgerDetail(3), "Send to 3 recipients");
}

// The first half checks that a message which answers nothing has no threading headers at all, not
// even empty ones. The second half sets them on the same message and looks for the complete lines.
TEST(SMTPMessage, CarriesNoBccAndJoinsReferences) {
    OutgoingMessage message = sample();
    // The whole message is searched here, headers and body, since the blind copy must appear in
    // neither.
    const std::string plain = text(LiveSMTPTransport::makeMessage(message, std::chrono::system_clock::now()));
    EXPECT_EQ(plain.find("hidden@example.test"), std::string::npos);
    EXPECT_EQ(plain.find("In-Reply-To"), std::string::npos);
    EXPECT_EQ(plain.find("References"), std::string::npos);

    message.inReplyTo = "<parent@example.test>";
    // The references are written in the order given, with one space between them, so the oldest
    // message comes first and the direct parent last.
    message.references = {"<root@example.test>", "<parent@example.test>"};
    // Only the headers are searched, so that a line in the body could not stand in for a missing
    // header.
    const std::string reply =
        headerBlock(text(LiveSMTPTransport::makeMessage(message, std::chrono::system_clock::now())));
    EXPECT_NE(reply.find("In-Reply-To: <parent@example.test>\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("References: <root@example.test> <parent@example.test>\r\n"), std::string::npos)
        << reply;
    EXPECT_EQ(reply.find("hidden@example.test"), std::string::npos);
}

// Each of these would let the message add a header or an envelope command of its own.
TEST(SMTPMessage, RefusesLineBreaksAndNulsBeforeConnecting) {
    // Each case spoils one field of a message that is otherwise valid, and the fields are those
    // that end up in a header, in the envelope or in both. In the case with a NUL the length 8 is
    // given because a string made from the bare literal would stop at the NUL and leave a harmless
    // "Hi".
    const struct {
        const char* name;
        std::function<void(OutgoingMessage&)> change;
    } cases[] = {
        {"subject", [](OutgoingMessage& m) { m.subject = "Hi\r\nBcc: victim@example.test"; }},
        {"subject with NUL", [](OutgoingMessage& m) { m.subject = std::string("Hi\0there", 8); }},
        {"sender name", [](OutgoingMessage& m) { m.from.name = "Ann\nX-Evil: 1"; }},
        {"sender address", [](OutgoingMessage& m) { m.from.address = "ann@example.test\r\nRCPT TO:<x@y>"; }},
        {"recipient name", [](OutgoingMessage& m) { m.to[0].name = "Bob\r"; }},
        {"bcc address", [](OutgoingMessage& m) { m.bcc[0].address = "hidden@example.test\nDATA"; }},
        {"cc address",
         [](OutgoingMessage& m) {
             // The length 5 counts c, @, x, the NUL and y; without it the address would end before
             // the NUL and the case would test nothing.
             m.cc = {MailAddress{std::nullopt, std::string("c@x\0y", 5)}};
         }},
        {"in-reply-to", [](OutgoingMessage& m) { m.inReplyTo = "<a@b>\r\nX: y"; }},
        {"references",
         [](OutgoingMessage& m) {
             // The first reference is valid and the second is not, so a check of the first entry
             // alone would let this through.
             m.references = {"<a@b>", "<c@d>\nX: y"};
         }},
        {"message-id", [](OutgoingMessage& m) { m.messageID = "<a@b>\r\nX: y"; }},
        {"attachment name",
         [](OutgoingMessage& m) {
             // The name would otherwise go into a header of the attachment's own part, where a
             // line break could start a second Content-Type.
             m.attachments = {{"a.txt\r\nContent-Type: text/html", "text/plain", {'x'}}};
         }},
        {"attachment type",
         [](OutgoingMessage& m) {
             m.attachments = {{"a.txt", "text/plain\nX: y", {'x'}}};
         }},
    };
    // Nothing listens there: a connection attempt would end as retryable "Can't reach".
    const int closedPort = test::freeLoopbackPort();
    for (const auto& c : cases) {
        OutgoingMessage message = sample();
        c.change(message);
        // The refusal is checked at two levels: makeMessage() throws the builder's own exception,
        // and send() below must turn the same refusal into a SendFailure that the outbox can
        // handle.
        EXPECT_THROW(LiveSMTPTransport::makeMessage(message, std::chrono::system_clock::now()),
                     MessageBuilder::InvalidValue)
            << c.name;
        LiveSMTPTransport transport({"127.0.0.1", closedPort, TransportSecurity::plainText}, "ann", "pw",
                                    nullptr, "account");
        try {
            // ADD_FAILURE is reached only when send() returns. It throws nothing, so the handler
            // below does not run as well.
            transport.send(message);
            ADD_FAILURE() << c.name << ": sent";
        } catch (const SendFailure& failure) {
            // The kind also tells where the send ended: a message refused too late would have run
            // into the closed port and come back as retryable.
            EXPECT_EQ(failure.kind(), SendFailure::Kind::permanent) << c.name << ": " << failure.what();
            EXPECT_NE(std::string(failure.what()).find("line break or NUL character"), std::string::npos)
                << c.name << ": " << failure.what();
        }
    }
}

// A bracket would close the envelope's address early and add parameters of the message's choosing.
TEST(SMTPMessage, RefusesAngleBracketsInEnvelopeAddressesBeforeConnecting) {
    const int closedPort = test::freeLoopbackPort();
    const struct {
        std::string address;
        std::function<void(OutgoingMessage&, const std::string&)> change;
    } cases[] = {
        {"ann@example.test> SIZE=1", [](OutgoingMessage& m, const std::string& a) { m.from.address = a; }},
        {"bob>@example.test", [](OutgoingMessage& m, const std::string& a) { m.to[0].address = a; }},
        {"<hidden@example.test", [](OutgoingMessage& m, const std::string& a) { m.bcc[0].address = a; }},
    };
    for (const auto& c : cases) {
        OutgoingMessage message = sample();
        c.change(message, c.address);
        LiveSMTPTransport transport({"127.0.0.1", closedPort, TransportSecurity::plainText}, "ann", "pw",
                                    nullptr, "account");
        try {
            transport.send(message);
            ADD_FAILURE() << c.address << ": sent";
        } catch (const SendFailure& failure) {
            // The whole failure is compared: it is permanent, and it quotes the address as it was
            // given, so the user can find which one to correct.
            EXPECT_EQ(failure, SendFailure::permanent("The address \"" + c.address + "\" cannot be used."));
        }
    }
}

// Sets a refusal by rule against a connection that fails. The first is permanent, because the same
// settings would be refused each time; the others are retryable, because the server may be back or
// the network may change. Both kinds of encrypted connection give the same text for a closed port.
TEST(SMTPConnect, PlainTextOnlyToThisComputerAndClosedPortsAreRetryable) {
    const int closedPort = test::freeLoopbackPort();
    const struct {
        ServerEndpoint endpoint;
        SendFailure expected;
    } cases[] = {
        // Refused before any name is looked up.
        {{"mail.example.com", 25, TransportSecurity::plainText},
         SendFailure::permanent(
             "Unencrypted connections are only allowed to this computer (localhost, 127.0.0.1 "
             "or ::1). Choose SSL/TLS or STARTTLS for mail.example.com.")},
        {{"127.0.0.1", closedPort, TransportSecurity::implicitTLS},
         SendFailure::retryable("Can't reach 127.0.0.1 on port " + std::to_string(closedPort) +
                                ". This network may block sending mail.")},
        // The host as configured, not lower-cased.
        {{"LocalHost", closedPort, TransportSecurity::startTLS},
         SendFailure::retryable("Can't reach LocalHost on port " + std::to_string(closedPort) +
                                ". This network may block sending mail.")},
    };
    for (const auto& c : cases) {
        // No ledger is given, and no TLS settings are needed: none of the cases gets as far as a
        // handshake.
        LiveSMTPTransport transport(c.endpoint, "ann", "pw", nullptr, "account");
        try {
            transport.send(sample());
            ADD_FAILURE() << c.endpoint.host << ": sent";
        } catch (const SendFailure& failure) {
            EXPECT_EQ(failure, c.expected) << failure.what();
        }
    }
}

TEST(SMTPConnect, AMissingOAuthSignInIsPermanentAndConnectsNowhere) {
    // A connection attempt would end as retryable "Can't reach".
    const int closedPort = test::freeLoopbackPort();
    // The credential is of the OAuth kind but holds no provider, so there is no token to ask for.
    // The closed port shows that this is noticed before the connection and not at the sign-in
    // step.
    LiveSMTPTransport transport({"127.0.0.1", closedPort, TransportSecurity::implicitTLS}, "ann",
                                MailCredential::withOAuth(nullptr), nullptr, "account");
    try {
        transport.send(sample());
        ADD_FAILURE() << "sent";
    } catch (const SendFailure& failure) {
        EXPECT_EQ(failure, SendFailure::permanent("The account has no OAuth sign-in to send with."))
            << failure.what();
    }
}

// Sends `bytes` in pieces, until the client stops reading.
void sendAll(test::PeerLink& link, const std::string& bytes, std::size_t piece,
             std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    // substr shortens the last piece to what is left, so the length of `bytes` need not be a
    // multiple of `piece`.
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string part = bytes.substr(at, piece);
        // A client that has seen enough closes its end while the peer is still writing.
        // MSG_NOSIGNAL makes that an error from send() instead of a SIGPIPE, which would end the
        // test process. A piece taken only in part counts as the end too.
        if (::send(link.fd(), part.data(), part.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(part.size()))
            return;
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
    }
}

// A peer that greets, takes EHLO and AUTH, then answers MAIL FROM with `mailFromAnswer`.
std::function<void(test::PeerLink&)> untilMailFrom(std::function<void(test::PeerLink&)> mailFromAnswer) {
    // The answer is captured by value, because the script that is returned runs after this call
    // has ended and its parameter is gone.
    return [mailFromAnswer](test::PeerLink& link) {
        link.send("220 ready\r\n");
        link.readLine();
        link.send("250-peer\r\n250 AUTH PLAIN\r\n");
        // One line is read for the sign-in and answered with 235 at once, which fits a client that
        // sends its PLAIN data on the AUTH line itself. A client that waited for a 334 first would
        // not get through this script.
        link.readLine();
        link.send("235 2.7.0 ok\r\n");
        link.readLine();
        mailFromAnswer(link);
    };
}

// Peers that answer with what is no SMTP, or too much of it, or too slowly: each is told as the
// server's fault (never as a network that blocks mail), and no reply takes longer than its step's time.
TEST(SMTPHostilePeers, AreReportedAsTheServersFaultWithinTheStepsTime) {
    // 100,000 lines of 11 bytes make about 1.1 MB. Each line is short and well formed, but the
    // hyphen after the code says that more follow, and no line ever closes the reply, so only a
    // limit on the whole reply can stop the client from reading on.
    const std::string flood = [] {
        std::string lines;
        for (int line = 0; line < 100'000; ++line)
            lines += "220-flood\r\n";
        return lines;
    }();
    // Each case pairs a script with the complete failure. In the first one the length 20 keeps the
    // NUL and what follows it in the string, and the five unprintable bytes come back as five
    // question marks, so nothing unprintable reaches the text shown to the user. Trouble in the
    // greeting is told as an SMTP error, trouble at MAIL FROM as a failed send that names its
    // step.
    const struct {
        const char* name;
        std::function<void(test::PeerLink&)> script;
        SendFailure expected;
    } cases[] = {
        {"garbage for a greeting",
         [](test::PeerLink& link) { link.send(std::string("\x16\x03\x01\x02\x00 HTTP/1.1 400\r\n", 20)); },
         SendFailure::retryable("SMTP invalid response: the server's reply could not be read "
                                "(\"????? HTTP/1.1 400\")")},
        {"a greeting line of 10 MB",
         [](test::PeerLink& link) { sendAll(link, "220 " + std::string(10'000'000, 'x'), 64 * 1024); },
         SendFailure::retryable(
             "SMTP invalid response: the server sent a reply line of more than 4096 bytes")},
        {"a greeting of 100,000 lines", [flood](test::PeerLink& link) { sendAll(link, flood, 64 * 1024); },
         SendFailure::retryable(
             "SMTP invalid response: the server's reply could not be read (\"220-flood\")")},
        {"garbage for the answer to MAIL FROM",
         untilMailFrom([](test::PeerLink& link) { link.send("hello?\r\n"); }),
         SendFailure::retryable("SMTP send failed during MAIL FROM: transport error: the server's reply "
                                "could not be read (\"hello?\") (message not accepted by the server)")},
        // Each byte comes well within the wait for one read; the whole reply does not within the step's.
        {"an answer to MAIL FROM a byte every 100 ms", untilMailFrom([](test::PeerLink& link) {
             // The reply is 74 bytes long: 66 for the first line and 8 for the second. At one byte
             // every 100 ms it takes 7.4 seconds, and the step has one second, so the send ends
             // after about ten bytes.
             sendAll(link, "250-" + std::string(60, 'x') + "\r\n250 ok\r\n", 1,
                     std::chrono::milliseconds(100));
         }),
         SendFailure::retryable("SMTP send failed during MAIL FROM: timed out waiting for the server's reply "
                                "(message not accepted by the server)")},
        // A greeting that comes, only too slowly, is the server's time-out, not a network that blocks mail.
        {"a greeting a byte every 100 ms",
         [](test::PeerLink& link) {
             // 217 bytes at this pace take almost 22 seconds against the two that the greeting
             // has.
             sendAll(link, "220-" + std::string(200, 'g') + "\r\n220 ready\r\n", 1,
                     std::chrono::milliseconds(100));
         },
         SendFailure::retryable(
             "SMTP timed out: 127.0.0.1 answered too slowly: its reply did not come within 2 "
             "seconds.")},
    };
    for (const auto& c : cases) {
        test::ScriptedIMAPPeer peer(c.script);
        LiveSMTPTransport transport({"127.0.0.1", peer.port(), TransportSecurity::plainText}, "ann", "pw",
                                    nullptr, "account");
        // Fresh settings are enough here, as the connection is plain text and needs no trust
        // anchor. Only the two steps that the scripts disturb get a short time; the others keep
        // their defaults.
        SMTPSettings settings;
        settings.greetingTimeout = std::chrono::seconds(2);
        settings.mailFromTimeout = std::chrono::seconds(1);
        transport.setConnectionSettings(settings);
        const auto started = std::chrono::steady_clock::now();
        try {
            transport.send(sample());
            ADD_FAILURE() << c.name << ": sent";
        } catch (const SendFailure& failure) {
            EXPECT_EQ(failure, c.expected) << c.name << ": " << failure.what();
        }
        // The longest wait allowed is the greeting's two seconds, so five leaves room for a slow
        // machine and still fails if a slow reply were read to its end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
    }
}

// A reply of many continuation lines, each one within the step's time of the one before: the step's
// time holds for the whole reply, and its last read ends at that time, not a read's wait later.
TEST(SMTPHostilePeers, ManyContinuationLinesEachInTimeStillEndAtTheRepliesDeadline) {
    // The pause is shorter than the step, so no single line is late. Lines arrive at 0 and 1.5
    // seconds and the next one is due at 3.0, but the reply's time ends at 2.0, in the middle of
    // the client's third wait.
    const auto step = std::chrono::seconds(2);
    const auto pause = std::chrono::milliseconds(1500);
    const struct {
        const char* name;
        std::function<void(test::PeerLink&)> script;
        std::string expected;
    } cases[] = {
        {"the greeting",
         [&](test::PeerLink& link) {
             for (int line = 0; line < 5; ++line) {
                 link.send("220-line " + std::to_string(line) + "\r\n");
                 std::this_thread::sleep_for(pause);
             }
             // This line would complete the greeting after all five pauses, so a client that
             // counted its time anew for each line would accept the reply and go on instead of
             // timing out.
             link.send("220 ready\r\n");
         },
         "SMTP timed out: 127.0.0.1 answered too slowly: its reply did not come within 2 seconds."},
        {"the answer to MAIL FROM", untilMailFrom([&](test::PeerLink& link) {
             // The same pace at a later step, after a greeting and a sign-in that were answered at
             // once: here the time must start at MAIL FROM and not at the connection.
             for (int line = 0; line < 5; ++line) {
                 link.send("250-line " + std::to_string(line) + "\r\n");
                 std::this_thread::sleep_for(pause);
             }
             link.send("250 ok\r\n");
         }),
         "SMTP send failed during MAIL FROM: timed out waiting for the server's reply (message not accepted "
         "by the server)"},
    };
    for (const auto& c : cases) {
        test::ScriptedIMAPPeer peer(c.script);
        LiveSMTPTransport transport({"127.0.0.1", peer.port(), TransportSecurity::plainText}, "ann", "pw",
                                    nullptr, "account");
        SMTPSettings settings;
        // Both steps get the same time, so one limit on the duration below fits both cases.
        settings.greetingTimeout = step;
        settings.mailFromTimeout = step;
        transport.setConnectionSettings(settings);
        // Declared outside the try block because the duration is taken after the handler has run.
        std::chrono::steady_clock::time_point started;
        try {
            // The step starts when the greeting is awaited, after the connection is made.
            started = std::chrono::steady_clock::now();
            transport.send(sample());
            ADD_FAILURE() << c.name << ": sent";
        } catch (const SendFailure& failure) {
            // The failure must be the time-out of the step named in the case; being quick is not
            // enough, as a send that broke off for another reason would be quick as well.
            EXPECT_EQ(failure, SendFailure::retryable(c.expected)) << c.name << ": " << failure.what();
        }
        const auto took = std::chrono::steady_clock::now() - started;
        // A deadline per line would take the whole reply (7.5 seconds); a last read left uncut ends at 3.
        EXPECT_LT(took, std::chrono::milliseconds(2700)) << c.name;
    }
}

} // namespace
} // namespace tolvex
