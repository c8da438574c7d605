/*
 * Signs in to an IMAP server and wraps the connected client in a session. Both forms of `connect`
 * end in the one that takes a credential, which records the attempt, builds the client and signs
 * in with a token or a password. The session is made last, so a failed sign-in throws and leaves
 * none behind.
 */
#include "net/imap/live_imap_session.h"

#include "net/http/access_token_provider.h"
#include "net/loopback_host.h"

#include <chrono>

namespace tolvex {
// Only stores its arguments and opens nothing, so the client passed in should be signed in
// already, as `connect` does.
LiveIMAPSession::LiveIMAPSession(std::shared_ptr<IMAPClient> server, ServerEndpoint endpoint,
                                 std::shared_ptr<NetworkLedger> ledger, std::string accountID)
    : server_(std::move(server)), endpoint_(std::move(endpoint)), ledger_(std::move(ledger)),
      accountID_(std::move(accountID)) {}

IMAPConnectionSettings LiveIMAPSession::connectionSettings(const ServerEndpoint& endpoint,
                                                           const TLSSettings& tls) {
    IMAPConnectionSettings settings;
    settings.endpoint = endpoint;
    settings.tls = tls;
    return settings;
}

std::shared_ptr<LiveIMAPSession>
LiveIMAPSession::connect(const ServerEndpoint& endpoint, const std::string& username,
                         const std::string& password, std::shared_ptr<NetworkLedger> ledger,
                         const std::string& accountID, const TLSSettings& tls) {
    return connect(endpoint, username, MailCredential::withPassword(password), std::move(ledger), accountID,
                   tls);
}

std::shared_ptr<LiveIMAPSession>
LiveIMAPSession::connect(const ServerEndpoint& endpoint, const std::string& username,
                         const MailCredential& credential, std::shared_ptr<NetworkLedger> ledger,
                         const std::string& accountID, const TLSSettings& tls) {
    requirePlainTextAllowed(endpoint);
    // 1. The row goes in before any connection is attempted, so a failed one leaves it too.
    if (ledger)
        ledger->record(NetworkLedger::Kind::imap, endpoint, accountID, "Sign in and sync");
    // 2.
    auto server = std::make_shared<IMAPClient>(connectionSettings(endpoint, tls), username);
    // 3. and 4.
    if (credential.kind == MailCredential::Kind::oauth) {
        // By now the ledger row is written, so an account without a provider leaves one too.
        if (!credential.tokenProvider)
            throw ConnectionError(ConnectionError::Kind::authentication, "The account has no sign-in token.");
        const std::string token = credential.tokenProvider->accessToken(currentTimestamp());
        server->connectWithXOAuth2(token);
        // The provider is captured by copy because `credential` is a reference that may end with
        // this call. The time is read whenever the source runs, so a later sign-in does not ask
        // with an old timestamp.
        server->setTokenSource(
            [provider = credential.tokenProvider] { return provider->accessToken(currentTimestamp()); });
    } else {
        server->connectWithPassword(credential.password);
    }
    // 5.
    return std::make_shared<LiveIMAPSession>(std::move(server), endpoint, std::move(ledger), accountID);
}

bool LiveIMAPSession::supportsUIDPlus() {
    try {
        // False also means that the connection failed, so it does not prove that the server lacks
        // UIDPLUS.
        return server_->mainConnection()->hasCapability("UIDPLUS");
    } catch (const ConnectionError&) {
        return false;
    }
}

void LiveIMAPSession::close() {
    server_->disconnect();
}

} // namespace tolvex
