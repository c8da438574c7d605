// One connection to an SMTP submission server over our OpenSSL stream driver: opened, secured as the
// endpoint says (never chosen automatically), greeted and with the server's extensions learned; then
// signed in and used to send. It knows exactly when the final dot of a message has been handed to the
// connection, so a failure after it is told apart from one before it. Driven by one thread; the
// CancelSignal given to `open` may be raised from any thread and wakes a wait for the server. The
// connection closes with the object (after `quit` when it is to be polite).
#pragma once

#include "net/cancel_signal.h"
#include "net/protocol_log.h"
#include "net/smtp/smtp_reply.h"
#include "net/smtp/smtp_send_error.h"
#include "net/smtp/smtp_settings.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tolvex {

class OpenSSLStreamDriver;

class SMTPClient {
public:
    // Connects, reads the greeting, sends EHLO and, for startTLS, upgrades and sends EHLO again.
    // Plain text goes only to this computer. Throws ConnectionError (socket, TLS, cancellation) or
    // SMTPError (the server's answers).
    static std::unique_ptr<SMTPClient> open(const SMTPSettings& settings,
                                            std::shared_ptr<CancelSignal> cancel);
    ~SMTPClient();
    SMTPClient(const SMTPClient&) = delete;
    SMTPClient& operator=(const SMTPClient&) = delete;

    // The extensions of the last EHLO answer: keyword in upper case, then its parameters as sent.
    const std::map<std::string, std::string>& extensions() const { return extensions_; }
    bool isEncrypted() const;

    // AUTH PLAIN when the server offers it, else AUTH LOGIN. Throws SMTPError: authenticationFailed
    // for a permanent refusal (5xx) or no usable mechanism, commandFailed for a passing one (4xx),
    // connectionFailed, invalidResponse or unexpectedResponse.
    void authenticate(const std::string& username, const std::string& password);
    // AUTH XOAUTH2 with a bearer token. Throws SMTPError as `authenticate`.
    void authenticateXOAuth2(const std::string& username, const std::string& accessToken);

    // MAIL FROM, RCPT TO for every recipient in order, DATA, then the content with CRLF line ends,
    // dot-stuffed and ended by the final dot. Throws SMTPError (messageTooLarge) before anything is
    // sent when the server's SIZE limit is smaller than the content, and SMTPSendError otherwise.
    void send(const std::string& sender, const std::vector<std::string>& recipients,
              std::span<const std::uint8_t> content);

    // QUIT, when the connection is still sound; waits briefly for the answer. Never throws.
    void quit() noexcept;

    // The content as it goes after DATA, without the final dot: every line break CRLF (bare CR and
    // LF too), a dot doubled at the start of a line, and a CRLF at the end of non-empty content.
    static std::string transparentContent(std::span<const std::uint8_t> content);

private:
    SMTPClient(SMTPSettings settings, std::shared_ptr<CancelSignal> cancel);
    void connect();
    void ehlo();
    void startTLS();
    // Sends "AUTH <mechanism> <initial>" (the initial response on a line of its own after a 334
    // when the command would pass 512 bytes) and returns the answer.
    SMTPReply sasl(const std::string& mechanism, const std::string& initialResponse);
    void finishAuthentication(const SMTPReply& reply);
    SMTPReply command(SMTPSendError::Phase phase, const std::optional<std::string>& recipient,
                      const std::string& line, std::chrono::milliseconds timeout);

    void writeLine(const std::string& line, bool secret = false);
    void writeBytes(const char* bytes, std::size_t count);
    // One reply, all of whose lines must arrive within the driver's current timeout.
    SMTPReply readReply();
    // One line by the reply's deadline; `heard` tells whether any of the reply has come (and is set
    // when some does).
    std::string readLine(std::chrono::steady_clock::time_point deadline, bool& heard);

    SMTPSettings settings_;
    std::shared_ptr<CancelSignal> cancel_;
    ProtocolLog log_;
    std::unique_ptr<OpenSSLStreamDriver> driver_;
    // Received and not yet taken.
    std::string inbox_;
    std::map<std::string, std::string> extensions_;
    // After a failed read or write, or the server's 421: no QUIT.
    bool broken_ = false;
};

} // namespace tolvex
