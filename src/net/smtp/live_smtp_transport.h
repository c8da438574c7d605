// The SMTPTransport of a real submission server. A plain value: every send writes its ledger row,
// opens its own connection, signs in, submits the one message and closes again, so sends may run
// concurrently and nothing is kept between them. It makes exactly one attempt; every failure is a
// SendFailure whose kind tells the outbox whether trying again is sensible, except a stop request,
// which ends the call with CancellationError. Blocks; run it on a worker thread.
#pragma once

#include "content/outgoing_message.h"
#include "net/mail_credential.h"
#include "net/network_ledger.h"
#include "net/smtp/smtp_settings.h"
#include "sync/session/send_failure.h"
#include "sync/session/server_endpoint.h"
#include "sync/session/smtp_transport.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tolvex {

class SMTPError;
class SMTPSendError;

class LiveSMTPTransport final : public SMTPTransport {
public:
    LiveSMTPTransport(ServerEndpoint endpoint, std::string username, MailCredential credential,
                      std::shared_ptr<NetworkLedger> ledger, std::string accountID);
    // The password becomes the `password` credential.
    LiveSMTPTransport(ServerEndpoint endpoint, std::string username, std::string password,
                      std::shared_ptr<NetworkLedger> ledger, std::string accountID);

    const ServerEndpoint& endpoint() const { return endpoint_; }
    const std::string& username() const { return username_; }
    const MailCredential& credential() const { return credential_; }
    const std::shared_ptr<NetworkLedger>& ledger() const { return ledger_; }
    const std::string& accountID() const { return accountID_; }

    // What every connection is opened with; the endpoint is always this transport's.
    const SMTPSettings& connectionSettings() const { return settings_; }
    // For tests: a trust anchor of their own, shorter waits.
    void setConnectionSettings(SMTPSettings settings);

    void send(const OutgoingMessage& message) override;
    // As above; a stop request wakes every wait for the server and ends the call with
    // CancellationError.
    void send(const OutgoingMessage& message, std::stop_token stop) override;

    // The message as DATA carries it: MIME with CRLF line ends, 7-bit, and no Bcc header unless
    // `withBcc` (a copy kept on the server). Throws MessageBuilder::InvalidValue, naming the field,
    // when a header value or address holds a line break or NUL character or cannot be written.
    static std::vector<std::uint8_t> makeMessage(const OutgoingMessage& message,
                                                 std::chrono::system_clock::time_point date,
                                                 bool withBcc = false);

    // The failure of signing in or sending, as the outbox sees it.
    static SendFailure failureFor(const SMTPSendError& error);
    static SendFailure failureFor(const SMTPError& error);

    // "Send to 1 recipient", "Send to 3 recipients".
    static std::string ledgerDetail(std::size_t recipientCount);

private:
    ServerEndpoint endpoint_;
    std::string username_;
    MailCredential credential_;
    std::shared_ptr<NetworkLedger> ledger_;
    std::string accountID_;
    SMTPSettings settings_;
};

} // namespace tolvex
