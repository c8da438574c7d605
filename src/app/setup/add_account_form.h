// The add-account sheet's view state and everything it shows derived from it, without widgets. A sign-in
// holds the form through a shared pointer, so one that outlives its sheet writes here, never into a
// destroyed widget.
#pragma once

#include "app/accounts/account_config.h"
#include "app/setup/add_account_context.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

class AddAccountForm {
public:
    std::string email;
    std::string password;
    std::string host;
    std::string port = "993";
    TransportSecurity security = TransportSecurity::implicitTLS;
    std::string smtpHost;
    std::string smtpPort = "465";
    TransportSecurity smtpSecurity = TransportSecurity::implicitTLS;
    bool working = false;
    std::optional<std::string> error;
    bool showServers = false;
    // False once the sheet showing the form is gone.
    bool sheetOpen = true;
    // Called after a sign-in changed `working` or `error`.
    std::function<void()> changed;

    // Sets `email` and proposes servers for it: a guess fills its group, and a domain with a dot that
    // gives no IMAP guess opens the server settings. Nothing is cleared or closed.
    void setEmail(std::string text);

    static std::string title(const AddAccountContext& context);
    static bool offersOAuth(const AddAccountContext& context);
    static bool showsGoogleRow(const AddAccountContext& context);
    static bool showsMicrosoftRow(const AddAccountContext& context);
    static bool showsGoogleNotice(const AddAccountContext& context);
    static std::string addressPlaceholder(const AddAccountContext& context);
    // The provider's own help line; none without a provider.
    static std::optional<std::string> passwordHelpText(const AddAccountContext& context);
    // The line shown under the password field: the provider's, or the general one.
    static std::string passwordHelpLine(const AddAccountContext& context);

    bool googleRowEnabled(const AddAccountContext& context) const;
    bool microsoftRowEnabled(const AddAccountContext& context) const;
    std::string oauthHelpText(const AddAccountContext& context) const;
    bool canSignIn() const;
    // The host shown on the server settings button.
    std::string serversSummary() const;

    // The record for the password road, from the fields as typed.
    AccountConfig passwordAccount() const;

    // An optional sign and decimal digits only, within 64 bits.
    static std::optional<std::int64_t> wholeNumber(std::string_view text);
};

} // namespace tolvex
