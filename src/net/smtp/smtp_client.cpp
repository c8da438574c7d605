/*
 * Runs one SMTP session in turns: a command line is written, then one whole reply is read.
 * Everything passes through writeLine or writeBytes and readReply, which share the driver, its
 * current timeout and inbox_. A step must set the driver's timeout before it writes, because
 * readReply derives its deadline from it. Failed reads and writes are thrown as the file-local
 * StreamFailure, which connecting, signing in and sending each translate into their own error
 * type. broken_ records that the connection can no longer carry a QUIT.
 */
#include "net/smtp/smtp_client.h"

#include "net/connection_error.h"
#include "net/loopback_host.h"
#include "net/openssl_stream_driver.h"
#include "net/smtp/smtp_error.h"
#include "net/tcp_socket.h"
#include "platform/ascii_text.h"
#include "platform/log.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace tolvex {
namespace {

// Longer reply lines, or more of them, are not a server talking SMTP.
constexpr std::size_t longestReplyLine = 4096;
constexpr std::size_t mostReplyLines = 500;
// RFC 4954: a longer AUTH command sends its initial response after a 334.
constexpr std::size_t longestAuthCommand = 512;
// readLine reads again only while inbox_ has no line end and at most 4096 bytes, so with this
// chunk inbox_ never passes 8192 bytes.
constexpr std::size_t readChunk = 4096;

// A read or write of the connection that did not complete.
struct StreamFailure {
    // closed is an orderly end of the stream, failed a driver error or a passed deadline,
    // malformed bytes that arrived but do not form a reply.
    enum class What { closed, failed, malformed };
    What what = What::failed;
    // For `failed`: what the driver saw.
    std::optional<ConnectionError> error;
    // For `malformed`.
    std::string detail;
    bool writing = false;
    // The server had sent part of the reply when time ran out: it answers too slowly.
    bool trickled = false;
};

// Three bytes become four characters of six bits each; a shorter rest is padded with '='. "fo"
// gives "Zm8=" and "f" gives "Zg==".
std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // The test adds to i because bytes.size() - 2 would wrap round for inputs of fewer than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter: a negative char would be sign-extended and set bits in the groups of
        // its neighbours.
        const unsigned value = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[value >> 18 & 63];
        out += alphabet[value >> 12 & 63];
        out += alphabet[value >> 6 & 63];
        out += alphabet[value & 63];
    }
    if (i < bytes.size()) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[value >> 18 & 63];
        out += alphabet[value >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[value >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Leaves out the blank when no line of the reply has text, so a bare "250" stays "250".
std::string describe(const SMTPReply& reply) {
    const std::string text = reply.text();
    return std::to_string(reply.code) + (text.empty() ? "" : " " + text);
}

// A failure outside the sending of a message.
SMTPError smtpError(const StreamFailure& failure) {
    switch (failure.what) {
    case StreamFailure::What::closed:
        return SMTPError(SMTPError::Kind::connectionFailed, "the server closed the connection");
    case StreamFailure::What::malformed:
        return SMTPError(SMTPError::Kind::invalidResponse, failure.detail);
    case StreamFailure::What::failed:
        break;
    }
    return SMTPError(SMTPError::Kind::connectionFailed,
                     failure.error ? failure.error->what() : "the connection failed");
}

// A StreamFailure does not know which step was running, so the caller passes the stage; it is used
// only when the cause is a time-out.
SMTPSendError::Cause sendCause(const StreamFailure& failure, SMTPSendError::Timeout stage) {
    using Cause = SMTPSendError::Cause;
    switch (failure.what) {
    case StreamFailure::What::closed:
        return Cause::connectionLost();
    case StreamFailure::What::malformed:
        return Cause::transportError(failure.detail);
    case StreamFailure::What::failed:
        break;
    }
    if (!failure.error)
        return Cause::connectionLost();
    switch (failure.error->kind()) {
    case ConnectionError::Kind::cancelled:
        return Cause::cancelled();
    case ConnectionError::Kind::timeout:
        return Cause::timedOut(stage);
    default:
        return Cause::transportError(failure.error->what());
    }
}

// One line of a reply: its code, whether more lines follow, and its text.
struct ReplyLine {
    int code = 0;
    bool more = false;
    std::string text;
};

// Accepts "250-SIZE 1000" (code 250, more lines follow, text "SIZE 1000"), "250 OK" and a bare
// "250", which counts as a last line with empty text. "250x", "25" and codes outside 200 to 599
// give nullopt.
std::optional<ReplyLine> parseReplyLine(const std::string& line) {
    // The length is tested first, so that begin() + 3 stays inside the line.
    if (line.size() < 3 ||
        !std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    ReplyLine parsed;
    std::from_chars(line.data(), line.data() + 3, parsed.code);
    // An accepted code is never 0, which lets readReply use 0 for "no line read yet".
    if (parsed.code < 200 || parsed.code > 599)
        return std::nullopt;
    if (line.size() == 3)
        return parsed;
    if (line[3] != ' ' && line[3] != '-')
        return std::nullopt;
    parsed.more = line[3] == '-';
    // For a line of exactly four characters, substr(4) is the empty string and does not throw.
    parsed.text = line.substr(4);
    return parsed;
}

} // namespace

// A null cancel is replaced by a fresh signal, so cancel_ can be dereferenced everywhere. log_ is
// built from settings_, not from the moved-from parameter, and so relies on settings_ being
// declared before it.
SMTPClient::SMTPClient(SMTPSettings settings, std::shared_ptr<CancelSignal> cancel)
    : settings_(std::move(settings)), cancel_(cancel ? std::move(cancel) : std::make_shared<CancelSignal>()),
      log_("smtp " + settings_.endpoint.host + ":" + std::to_string(settings_.endpoint.port)) {}

// Defined here because the header only forward-declares OpenSSLStreamDriver, and destroying the
// unique_ptr needs the complete type.
SMTPClient::~SMTPClient() = default;

std::unique_ptr<SMTPClient> SMTPClient::open(const SMTPSettings& settings,
                                             std::shared_ptr<CancelSignal> cancel) {
    // The constructor is private, so make_unique cannot be used. If connect throws, the client is
    // destroyed here and the caller never holds a half-opened one.
    std::unique_ptr<SMTPClient> client(new SMTPClient(settings, std::move(cancel)));
    client->connect();
    return client;
}

bool SMTPClient::isEncrypted() const {
    return driver_ && driver_->isEncrypted();
}

void SMTPClient::connect() {
    const ServerEndpoint& endpoint = settings_.endpoint;
    const bool plainText = endpoint.security == TransportSecurity::plainText;
    // This comes before the socket is opened, so an endpoint it throws for is never contacted.
    requirePlainTextAllowed(endpoint);
    TCPSocket socket = TCPSocket::connect(endpoint.host, endpoint.port, settings_.connectTimeout, *cancel_,
                                          plainText, settings_.nameServers);
    driver_ = std::make_unique<OpenSSLStreamDriver>(std::move(socket), endpoint.host, cancel_,
                                                    settings_.greetingTimeout, std::nullopt);
    // With implicit TLS the handshake precedes even the greeting; with startTLS the greeting and
    // the first EHLO are exchanged in the clear.
    if (endpoint.security == TransportSecurity::implicitTLS)
        driver_->startTLS(settings_.tls);

    // Only StreamFailure is translated below. ConnectionError and SMTPError thrown inside the
    // block reach the caller unchanged.
    try {
        driver_->setTimeout(settings_.greetingTimeout);
        const SMTPReply greeting = readReply();
        if (greeting.code != 220)
            throw SMTPError(SMTPError::Kind::connectionFailed,
                            "the server refused the connection: " + describe(greeting));
        ehlo();
        if (endpoint.security == TransportSecurity::startTLS)
            startTLS();
    } catch (const StreamFailure& failure) {
        // A peer that answers, only too slowly, was reached: the time-out is its own.
        if (failure.trickled)
            throw SMTPError(SMTPError::Kind::timedOut, failure.error->what());
        // Rethrown as it is, so the caller can still tell a cancellation or time-out by its kind;
        // smtpError would turn both into connectionFailed. A server that sent nothing in time ends
        // here too.
        if (failure.error)
            throw *failure.error;
        // Left for a closed connection, an unreadable reply and a failure without a driver error.
        throw smtpError(failure);
    }
}

// Replaces extensions_ only after a 250, and must run again after the TLS upgrade. "SIZE 1000" is
// stored as SIZE with "1000", "STARTTLS" with an empty value; if a keyword is repeated, the last
// line wins.
void SMTPClient::ehlo() {
    driver_->setTimeout(settings_.ehloTimeout);
    writeLine("EHLO " + settings_.clientName);
    const SMTPReply reply = readReply();
    if (reply.code != 250)
        throw SMTPError(SMTPError::Kind::commandFailed, "EHLO: " + describe(reply));
    extensions_.clear();
    // The first line names the server; each further one is an extension.
    for (std::size_t i = 1; i < reply.lines.size(); ++i) {
        const std::string& line = reply.lines[i];
        // Without a blank this is npos, and substr(0, npos) takes the whole line as the keyword.
        const std::size_t space = line.find(' ');
        const std::string keyword = uppercasedASCII(line.substr(0, space));
        if (!keyword.empty())
            extensions_[keyword] = space == std::string::npos ? std::string() : line.substr(space + 1);
    }
}

void SMTPClient::startTLS() {
    const std::string& host = settings_.endpoint.host;
    // A missing offer ends the connection attempt; there is no falling back to plain text when the
    // endpoint asks for startTLS.
    if (!extensions_.count("STARTTLS"))
        throw ConnectionError(ConnectionError::Kind::security,
                              host +
                                  " does not offer STARTTLS, so the connection cannot be secured. Check the "
                                  "server's security setting.");
    driver_->setTimeout(settings_.startTLSTimeout);
    writeLine("STARTTLS");
    // readReply takes only the lines of this reply, so bytes that came with it stay in inbox_,
    // where the check below finds them.
    const SMTPReply reply = readReply();
    if (reply.code != 220)
        throw ConnectionError(
            ConnectionError::Kind::security,
            host + " refused STARTTLS, so the connection cannot be secured: " + describe(reply));
    // Anything sent after the 220 would be taken as if it had come over TLS.
    if (!inbox_.empty() || driver_->unreadSocketBytes() != 0)
        throw ConnectionError(
            ConnectionError::Kind::security,
            host + " sent data before the secure connection began; the connection was refused.");
    driver_->startTLS(settings_.tls);
    // What the server announced in the clear no longer counts.
    extensions_.clear();
    // Signing in and the SIZE check then rest only on what the server announced inside TLS.
    ehlo();
}

void SMTPClient::authenticate(const std::string& username, const std::string& password) {
    // Blanks at both ends let the searches below match whole words: "PLAIN LOGIN" becomes " PLAIN
    // LOGIN ", while "XPLAIN" alone does not match " PLAIN ". Without an AUTH extension the string
    // stays empty and nothing is sent.
    std::string mechanisms;
    if (const auto offered = extensions_.find("AUTH"); offered != extensions_.end())
        mechanisms = " " + uppercasedASCII(offered->second) + " ";
    try {
        driver_->setTimeout(settings_.authTimeout);
        if (mechanisms.find(" PLAIN ") != std::string::npos) {
            // The two NUL bytes separate the fields, the first one following an empty identity.
            // std::string(1, '\0') is needed since a literal "\0" would convert to an empty
            // string. User "a" with password "b" gives "AGEAYg==".
            finishAuthentication(sasl("PLAIN", base64(std::string(1, '\0') + username + '\0' + password)));
            return;
        }
        if (mechanisms.find(" LOGIN ") != std::string::npos) {
            writeLine("AUTH LOGIN");
            SMTPReply reply = readReply();
            // The name and the password each go out only after a 334. Any other code skips the
            // remaining steps and is judged by finishAuthentication, so a refusal of the name
            // means the password is not sent.
            if (reply.code == 334) {
                writeLine(base64(username), true);
                reply = readReply();
                if (reply.code == 334) {
                    writeLine(base64(password), true);
                    reply = readReply();
                }
            }
            finishAuthentication(reply);
            return;
        }
    } catch (const StreamFailure& failure) {
        throw smtpError(failure);
    }
    throw SMTPError(SMTPError::Kind::authenticationFailed,
                    "the server offers no sign-in with a password (AUTH PLAIN or LOGIN)");
}

void SMTPClient::authenticateXOAuth2(const std::string& username, const std::string& accessToken) {
    try {
        driver_->setTimeout(settings_.authTimeout);
        // "\x01" and "auth" are separate literals because a hex escape takes every hex digit after
        // it: "\x01auth" would begin with \x01a.
        SMTPReply reply =
            sasl("XOAUTH2", base64("user=" + username + "\x01" + "auth=Bearer " + accessToken + "\x01\x01"));
        // sasl has already used up a 334 that asks for a long initial response, so one seen here
        // follows the token.
        if (reply.code == 334) {
            // The refusal's details; an empty line asks for the final answer.
            writeLine("");
            reply = readReply();
        }
        finishAuthentication(reply);
    } catch (const StreamFailure& failure) {
        throw smtpError(failure);
    }
}

SMTPReply SMTPClient::sasl(const std::string& mechanism, const std::string& initialResponse) {
    const std::string withInitial = "AUTH " + mechanism + " " + initialResponse;
    // The two added bytes are the CRLF: a command of 510 characters still goes in one line, one of
    // 511 is split.
    if (withInitial.size() + 2 <= longestAuthCommand) {
        writeLine(withInitial, true);
        return readReply();
    }
    writeLine("AUTH " + mechanism);
    const SMTPReply reply = readReply();
    // Without a 334 the initial response is not sent, and the caller judges this reply instead.
    if (reply.code != 334)
        return reply;
    writeLine(initialResponse, true);
    return readReply();
}

// Returns only for a 2xx. A permanent refusal gets a kind of its own, so that callers can tell
// wrong credentials from a passing trouble.
void SMTPClient::finishAuthentication(const SMTPReply& reply) {
    if (reply.isPositive())
        return;
    if (reply.isPermanent())
        throw SMTPError(SMTPError::Kind::authenticationFailed, describe(reply));
    if (reply.isTransient())
        throw SMTPError(SMTPError::Kind::commandFailed, "AUTH: " + describe(reply));
    // Since parseReplyLine admits 200 to 599, only a 3xx gets here, such as one more 334 after the
    // password.
    throw SMTPError(SMTPError::Kind::unexpectedResponse, describe(reply));
}

// Returns any readable reply, refusals included; the caller compares the code. It throws only when
// the connection fails, and then with notAccepted, as no content has been sent at this point.
SMTPReply SMTPClient::command(SMTPSendError::Phase phase, const std::optional<std::string>& recipient,
                              const std::string& line, std::chrono::milliseconds timeout) {
    driver_->setTimeout(timeout);
    try {
        // Writing and reading have separate try blocks so that a time-out names the right stage.
        writeLine(line);
    } catch (const StreamFailure& failure) {
        throw SMTPSendError(phase, recipient, sendCause(failure, SMTPSendError::Timeout::writingCommand),
                            SMTPSendError::Acceptance::notAccepted);
    }
    try {
        return readReply();
    } catch (const StreamFailure& failure) {
        throw SMTPSendError(phase, recipient, sendCause(failure, SMTPSendError::Timeout::waitingForReply),
                            SMTPSendError::Acceptance::notAccepted);
    }
}

void SMTPClient::send(const std::string& sender, const std::vector<std::string>& recipients,
                      std::span<const std::uint8_t> content) {
    using Phase = SMTPSendError::Phase;
    using Acceptance = SMTPSendError::Acceptance;
    using Cause = SMTPSendError::Cause;

    // The limit is compared with the content as given, before dots are doubled. With "SIZE 1000",
    // 1000 bytes pass and 1001 throw. A missing or unreadable number, or 0, means no limit is
    // applied here.
    if (const auto size = extensions_.find("SIZE"); size != extensions_.end()) {
        std::uint64_t limit = 0;
        const std::string& text = size->second;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), limit);
        if (parsed.ec == std::errc() && limit > 0 && content.size() > limit)
            throw SMTPError::messageTooLarge(content.size(), limit);
    }

    const auto refused = [](Phase phase, const std::optional<std::string>& recipient,
                            const SMTPReply& reply) {
        return SMTPSendError(phase, recipient, Cause::serverReply(reply.code, reply.text()),
                             Acceptance::notAccepted);
    };

    const SMTPReply mailFrom =
        command(Phase::mailFrom, std::nullopt, "MAIL FROM:<" + sender + ">", settings_.mailFromTimeout);
    if (mailFrom.code != 250)
        throw refused(Phase::mailFrom, std::nullopt, mailFrom);
    // The first refused recipient ends the whole send before DATA, so the message is never offered
    // for only some of them.
    for (const std::string& recipient : recipients) {
        const SMTPReply rcptTo =
            command(Phase::rcptTo, recipient, "RCPT TO:<" + recipient + ">", settings_.rcptToTimeout);
        if (rcptTo.code != 250 && rcptTo.code != 251)
            throw refused(Phase::rcptTo, recipient, rcptTo);
    }
    const SMTPReply data = command(Phase::data, std::nullopt, "DATA", settings_.dataTimeout);
    // Only 354 invites the content; even a 2xx is treated as a refusal here.
    if (data.code != 354)
        throw refused(Phase::data, std::nullopt, data);

    // The result is empty or ends in CRLF, so the final dot written below always stands at the
    // start of a line, as it must to end the message.
    const std::string transparent = transparentContent(content);
    driver_->setTimeout(settings_.contentUploadTimeout);
    try {
        // The log gets the size, not the text of the message.
        if (Log::isEnabled(LogLevel::trace))
            log_.take(ProtocolLog::Direction::sent,
                      "[message content, " + std::to_string(transparent.size()) + " bytes]\r\n");
        writeBytes(transparent.data(), transparent.size());
        // On its own, so that a successful write means the whole end marker left this computer.
        writeBytes(".\r\n", 3);
    } catch (const StreamFailure& failure) {
        throw SMTPSendError(Phase::messageContent, std::nullopt,
                            sendCause(failure, SMTPSendError::Timeout::uploadingContent),
                            Acceptance::notAccepted);
    }
    if (Log::isEnabled(LogLevel::trace))
        log_.take(ProtocolLog::Direction::sent, ".\r\n");

    // From here on the server may have the message, whatever happens to the connection.
    driver_->setTimeout(settings_.finalReplyTimeout);
    // Declared outside the try block because the verdict below needs it; final is an ordinary name
    // in this place.
    SMTPReply final;
    try {
        final = readReply();
    } catch (const StreamFailure& failure) {
        throw SMTPSendError(Phase::messageContent, std::nullopt,
                            sendCause(failure, SMTPSendError::Timeout::waitingForFinalReply),
                            Acceptance::unknown);
    }
    // Any 2xx counts as accepted.
    if (final.isPositive())
        return;
    // A 4xx or 5xx settles that the message was rejected. A 3xx settles nothing, so the outcome
    // stays unknown, as it does when the reply is lost.
    const Acceptance verdict = final.isPermanent()   ? Acceptance::rejectedPermanently
                               : final.isTransient() ? Acceptance::rejectedTransiently
                                                     : Acceptance::unknown;
    throw SMTPSendError(Phase::messageContent, std::nullopt, Cause::serverReply(final.code, final.text()),
                        verdict);
}

void SMTPClient::quit() noexcept {
    // A broken connection could not carry the command, and after a cancellation no further wait is
    // wanted.
    if (!driver_ || broken_ || cancel_->isCancelled())
        return;
    try {
        driver_->setTimeout(settings_.quitTimeout);
        writeLine("QUIT");
        readReply();
    } catch (...) {
        // The message's fate is already known; a failing goodbye changes nothing.
    }
    // Set after a successful goodbye too, so a second call sends nothing.
    broken_ = true;
}

// Works in one pass, with lineStart telling whether the next byte opens a line. "a\n.b" becomes
// "a\r\n..b\r\n", and empty content stays empty.
std::string SMTPClient::transparentContent(std::span<const std::uint8_t> content) {
    std::string out;
    // Room for some added bytes; content with many short lines can outgrow it, and the string then
    // reallocates.
    out.reserve(content.size() + content.size() / 50 + 2);
    bool lineStart = true;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = static_cast<char>(content[i]);
        if (c == '\r' || c == '\n') {
            // A CRLF pair is skipped as a unit, or it would give two line breaks. "\r\r\n" still
            // gives two.
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
                ++i;
            out += "\r\n";
            lineStart = true;
            continue;
        }
        // lineStart begins as true, so a dot that is the very first byte is doubled as well.
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = false;
    }
    // Content that already ends in a line break gets no second one.
    if (!lineStart)
        out += "\r\n";
    return out;
}

// The line is logged before it is written, so one whose write fails still appears in the log. The
// secret mark covers just this record and is taken back at once.
void SMTPClient::writeLine(const std::string& line, bool secret) {
    const std::string bytes = line + "\r\n";
    if (Log::isEnabled(LogLevel::trace)) {
        log_.setSendingSecrets(secret);
        log_.take(ProtocolLog::Direction::sent, bytes);
        log_.setSendingSecrets(false);
    }
    writeBytes(bytes.data(), bytes.size());
}

void SMTPClient::writeBytes(const char* bytes, std::size_t count) {
    if (driver_->write(bytes, count) < 0) {
        // Part of the bytes may have gone out, so no later command could start on a clean line.
        broken_ = true;
        throw StreamFailure{StreamFailure::What::failed, driver_->lastError(), {}, true};
    }
}

// Hands out lines from inbox_ and reads from the driver only when no complete line is there. Bytes
// behind the line stay for the next call, even if they belong to a later reply.
std::string SMTPClient::readLine(std::chrono::steady_clock::time_point deadline, bool& heard) {
    // Each read below shortens the driver's timeout, so the step's own value is kept here to be
    // restored.
    const std::chrono::milliseconds stepTimeout = driver_->timeout();
    // Built when called, so trickled takes the value heard has at that moment. The seconds are
    // rounded up: 1500 ms is reported as 2.
    const auto late = [&] {
        broken_ = true;
        return StreamFailure{StreamFailure::What::failed,
                             ConnectionError(ConnectionError::Kind::timeout,
                                             settings_.endpoint.host +
                                                 " answered too slowly: its reply did not "
                                                 "come within " +
                                                 std::to_string((stepTimeout.count() + 999) / 1000) +
                                                 " seconds."),
                             {},
                             false,
                             heard};
    };
    while (true) {
        // Only the LF ends a line; a CR before it is optional and is removed.
        const std::size_t end = inbox_.find('\n');
        if (end != std::string::npos) {
            std::string line = inbox_.substr(0, end);
            inbox_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > longestReplyLine)
                break;
            if (Log::isEnabled(LogLevel::trace))
                log_.take(ProtocolLog::Direction::received, line + "\r\n");
            return line;
        }
        // Without this, a server that never sends an LF could make inbox_ grow without end.
        if (inbox_.size() > longestReplyLine)
            break;
        // The whole reply has the step's time: a server that trickles bytes cannot stretch it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a millisecond is truncated to 0 and counts as late.
        if (left.count() <= 0)
            throw late();
        // With a step of 30 seconds and a reply awaited for 20, this read gets at most 10.
        driver_->setTimeout(std::min(stepTimeout, left));
        char buffer[readChunk];
        const long received = driver_->read(buffer, sizeof buffer);
        // Restored before the result is examined, so the error paths leave the step's timeout in
        // place as well.
        driver_->setTimeout(stepTimeout);
        if (received == 0) {
            broken_ = true;
            throw StreamFailure{StreamFailure::What::closed, std::nullopt, {}, false};
        }
        // If nothing of the reply has come, the driver's own error goes up unchanged; a time-out
        // counts as trickling only after some bytes.
        if (received < 0) {
            // The read was cut at the reply's deadline.
            if (heard && driver_->lastError() &&
                driver_->lastError()->kind() == ConnectionError::Kind::timeout)
                throw late();
            broken_ = true;
            throw StreamFailure{StreamFailure::What::failed, driver_->lastError(), {}, false};
        }
        heard = true;
        inbox_.append(buffer, static_cast<std::size_t>(received));
    }
    // Both breaks above lead here: a complete line that is too long, and an unfinished one.
    broken_ = true;
    throw StreamFailure{
        StreamFailure::What::malformed, std::nullopt,
        "the server sent a reply line of more than " + std::to_string(longestReplyLine) + " bytes", false};
}

// Collects lines until one has no '-' after its code. The deadline is set once, so it covers the
// whole reply and not each line.
SMTPReply SMTPClient::readReply() {
    const auto deadline = std::chrono::steady_clock::now() + driver_->timeout();
    SMTPReply reply;
    // Bytes left over from an earlier read already count as part of this reply.
    bool heard = !inbox_.empty();
    while (true) {
        const std::string line = readLine(deadline, heard);
        const std::optional<ReplyLine> parsed = parseReplyLine(line);
        // A reply must keep one code: "250-a" followed by "354 b" is malformed. The 500th line is
        // still taken, the 501st is not.
        if (!parsed || (reply.code != 0 && parsed->code != reply.code) ||
            reply.lines.size() >= mostReplyLines) {
            broken_ = true;
            // The error text quotes at most 80 bytes, with control characters replaced so that it
            // stays on one readable line.
            std::string shown = line.substr(0, 80);
            for (char& c : shown)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                    c = '?';
            throw StreamFailure{StreamFailure::What::malformed, std::nullopt,
                                "the server's reply could not be read (\"" + shown + "\")", false};
        }
        reply.code = parsed->code;
        reply.lines.push_back(parsed->text);
        if (!parsed->more)
            break;
    }
    // 421: the server is closing the connection.
    if (reply.code == 421)
        broken_ = true;
    // A 421 is returned like any other reply, so the caller reports it by its code; broken_ only
    // keeps quit from writing.
    return reply;
}

} // namespace tolvex
