// The IMAPConnector of the program: LiveIMAPSession and LiveSMTPTransport. A plain-text endpoint that
// is not this computer is refused by the clients before any password leaves.
#pragma once

#include "app/ports/imap_connector.h"
#include "net/tls_settings.h"

#include <filesystem>
#include <optional>

namespace tolvex {

class LiveIMAPConnector final : public IMAPConnector {
public:
    // Tests pass the certificate of their own server; the program passes nothing.
    explicit LiveIMAPConnector(TLSSettings tls = {}) : tls_(std::move(tls)) {}

    std::unique_ptr<IMAPSession> openSession(const AccountConfig& account, const MailCredential& credential,
                                             std::shared_ptr<NetworkLedger> ledger,
                                             std::stop_token stop) override;
    std::unique_ptr<SMTPTransport> makeTransport(const AccountConfig& account,
                                                 const MailCredential& credential,
                                                 std::shared_ptr<NetworkLedger> ledger) override;

private:
    TLSSettings tls_;
};

} // namespace tolvex
