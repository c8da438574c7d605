// The port through which the model connects an account: the signed-in IMAP session, the SMTP
// transport and the syncer over them. The program uses LiveIMAPConnector; tests script their own.
// openSession blocks and runs on a worker; the others are quick and run anywhere.
#pragma once

#include "app/accounts/account_config.h"
#include "net/mail_credential.h"

#include <memory>
#include <stop_token>

namespace tolvex {

class AccountSyncer;
class IMAPSession;
class MailStore;
class NetworkLedger;
class SMTPTransport;

class IMAPConnector {
public:
    virtual ~IMAPConnector() = default;

    // Connected and signed in. Throws the client's error (ConnectionError, the token provider's).
    virtual std::unique_ptr<IMAPSession> openSession(const AccountConfig& account,
                                                     const MailCredential& credential,
                                                     std::shared_ptr<NetworkLedger> ledger,
                                                     std::stop_token stop) = 0;
    // Called only for an account with an SMTP endpoint; connects nothing yet.
    virtual std::unique_ptr<SMTPTransport> makeTransport(const AccountConfig& account,
                                                         const MailCredential& credential,
                                                         std::shared_ptr<NetworkLedger> ledger) = 0;
    // An AccountSyncer with the standard HTML pipeline and an initial window of 200 messages.
    virtual std::shared_ptr<AccountSyncer> makeSyncer(const AccountConfig& account,
                                                      std::shared_ptr<MailStore> store,
                                                      std::unique_ptr<IMAPSession> session,
                                                      std::unique_ptr<SMTPTransport> transport,
                                                      bool saveSentCopy);
};

} // namespace tolvex
