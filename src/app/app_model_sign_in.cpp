// Adding an account from the add-account sheet: Google and Microsoft through the browser, or an app
// password proven by an IMAP login before anything is stored.
#include "app/accounts/account_servers.h"
#include "app/app_model.h"
#include "app/ports/imap_connector.h"
#include "app/ports/live_imap_connector.h"
#include "app/setup/server_port_error.h"
#include "net/http/oauth_error.h"
#include "platform/async/on_executor.h"
#include "sync/session/imap_session.h"

namespace tolvex {

namespace {

// Accepts 1 to 65535, so 0 and 65536 both throw. The error carries the server's label, which tells
// the user which of the two ports to correct.
void checkPort(const std::string& server, int port) {
    if (port < 1 || port > 65535) {
        throw ServerPortError(server, port);
    }
}

} // namespace

// Tests the same build value that googleSignInPlan needs, so a caller can find out beforehand
// whether that would throw.
bool AppModel::hasGoogleClientID() const {
    return buildValue("TolvexGoogleClientID").has_value();
}

bool AppModel::hasMicrosoftClientID() const {
    return buildValue("TolvexMicrosoftClientID").has_value();
}

// Only gathers what the sign-in needs and contacts no server. A missing client ID throws, whereas
// the client secret is passed on as an optional and may be absent.
AppModel::OAuthSignInPlan AppModel::googleSignInPlan(const std::string& address) const {
    std::optional<std::string> clientID = buildValue("TolvexGoogleClientID");
    if (!clientID) {
        throw OAuthError("Google sign-in is not set up in this build (no Google client ID).");
    }
    return {OAuthProvider::google(std::move(*clientID), buildValue("TolvexGoogleClientSecret")),
            AccountConfig::AuthKind::google,
            address,
            {"imap.gmail.com", 993, TransportSecurity::implicitTLS},
            {"smtp.gmail.com", 465, TransportSecurity::implicitTLS}};
}

AppModel::OAuthSignInPlan AppModel::microsoftSignInPlan(const std::string& address) const {
    std::optional<std::string> clientID = buildValue("TolvexMicrosoftClientID");
    if (!clientID) {
        throw OAuthError("Microsoft sign-in is not set up in this build (no app registration ID).");
    }
    // Unlike the fixed Google servers, these are chosen from the address.
    const MicrosoftServers servers = microsoftServers(address);
    return {OAuthProvider::microsoft(std::move(*clientID)), AccountConfig::AuthKind::microsoft, address,
            servers.imap, servers.smtp};
}

// Builds the plan first, so a missing client ID ends the task before signInWithOAuth is started.
// The exception goes to whoever awaits this task.
Task<void> AppModel::signInWithGoogle(std::shared_ptr<AppModel> model, std::string address) {
    OAuthSignInPlan plan = model->googleSignInPlan(address);
    co_await signInWithOAuth(model, std::move(plan.provider), plan.kind, std::move(plan.email), plan.imap,
                             plan.smtp);
}

Task<void> AppModel::signInWithMicrosoft(std::shared_ptr<AppModel> model, std::string address) {
    OAuthSignInPlan plan = model->microsoftSignInPlan(address);
    co_await signInWithOAuth(model, std::move(plan.provider), plan.kind, std::move(plan.email), plan.imap,
                             plan.smtp);
}

// Each step runs only if the one before it succeeded: ports, store, trial login, keychain, account
// list, connection. Nothing is caught here, so a failure at any step reaches the awaiting caller
// as an exception.
Task<void> AppModel::signInWithPassword(std::shared_ptr<AppModel> model, AccountConfig account,
                                        std::string password) {
    // Checked before the store is opened and the status changes, so a mistyped port fails at once
    // and without a network attempt. SMTP is optional and checked only when given.
    checkPort("IMAP", account.imap.port);
    if (account.smtp) {
        checkPort("SMTP", account.smtp->port);
    }
    co_await openStore(model);
    model->status = "Signing in to " + account.imap.host + "...";

    // A connector from the environment takes precedence; the live one is created only when none is
    // set.
    const std::shared_ptr<IMAPConnector> connector = model->environment().connector
                                                         ? model->environment().connector
                                                         : std::make_shared<LiveIMAPConnector>();
    const std::shared_ptr<NetworkLedger> ledger = model->ledger.get();
    const MailCredential credential = MailCredential::withPassword(password);
    // The session exists only to prove the login and is closed straight away; connectAccount makes
    // the lasting connection. A refused login shows as an exception, so the returned true carries
    // no further information.
    auto tryLogin = [connector, account, credential, ledger](std::stop_token stop) {
        const std::unique_ptr<IMAPSession> session =
            connector->openSession(account, credential, ledger, std::move(stop));
        session->close();
        return true;
    };
    const bool signedIn = co_await onExecutor(std::move(tryLogin));
    (void)signedIn;

    // Comes before addAccount, so a keychain failure leaves no account in the list without its
    // password.
    co_await model->keychain().saveAsync(password, Keychain::imapPasswordService, account.credentialKey());
    model->addAccount(account);
    // Uses the credential that has just passed the login, with no need to read the password back
    // from the keychain.
    co_await connectAccount(model, account, credential);
}

} // namespace tolvex
