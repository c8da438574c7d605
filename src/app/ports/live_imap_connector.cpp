/*
 * Builds the network clients for an account from its endpoints and credential. Both sign in with
 * the username but carry the email as the account's identity, and both write to the ledger they
 * are given. The TLS settings held by the connector go to the IMAP connection.
 */
#include "app/ports/live_imap_connector.h"

#include "net/imap/live_imap_session.h"
#include "net/smtp/live_smtp_transport.h"

namespace tolvex {

std::unique_ptr<IMAPSession> LiveIMAPConnector::openSession(const AccountConfig& account,
                                                            const MailCredential& credential,
                                                            std::shared_ptr<NetworkLedger> ledger,
                                                            std::stop_token) {
    const std::shared_ptr<LiveIMAPSession> connected = LiveIMAPSession::connect(
        account.imap, account.username, credential, std::move(ledger), account.email, tls_);
    // The syncer owns its session alone; the connection and its client go over to that one.
    return std::make_unique<LiveIMAPSession>(connected->server(), connected->endpoint(), connected->ledger(),
                                             connected->accountID());
}

std::unique_ptr<SMTPTransport> LiveIMAPConnector::makeTransport(const AccountConfig& account,
                                                                const MailCredential& credential,
                                                                std::shared_ptr<NetworkLedger> ledger) {
    // The endpoint is dereferenced unchecked: call this only for an account that has one.
    return std::make_unique<LiveSMTPTransport>(*account.smtp, account.username, credential, std::move(ledger),
                                               account.email);
}

} // namespace tolvex
