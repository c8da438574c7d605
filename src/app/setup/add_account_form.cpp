/*
 * Decides what the add-account sheet shows and builds the account from its fields. setEmail()
 * fills the server fields from a guess, and canSignIn() and passwordAccount() then read those
 * fields. Ports stay text while they are edited and become numbers through wholeNumber(). The
 * context is passed in at each call and not kept, so the rows and help texts follow the provider
 * and the sign-ins it currently names.
 */
#include "app/setup/add_account_form.h"

#include "app/setup/server_guess.h"

#include <charconv>
#include <limits>

namespace tolvex {

namespace {

// No preselected provider counts as a match, so the general sheet can offer this sign-in too;
// isMicrosoftRoad() follows the same rule.
bool isGoogleRoad(const std::optional<MailProvider>& provider) {
    return !provider || offersGoogleSignIn(*provider);
}

bool isMicrosoftRoad(const std::optional<MailProvider>& provider) {
    return !provider || offersMicrosoftSignIn(*provider);
}

bool hasAt(const std::string& text) {
    return text.find('@') != std::string::npos;
}

// Text that is no whole number, or does not fit 64 bits, gives the fallback: "abc" with 993 gives
// 993. "70000" stays 70000, and "3000000000" is cut to 2147483647 where int has 32 bits.
int portNumber(const std::string& text, int fallback) {
    const std::optional<std::int64_t> number = AddAccountForm::wholeNumber(text);
    if (!number) {
        return fallback;
    }
    // Out-of-range values stay out of range so the sign-in refuses them.
    if (*number > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (*number < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(*number);
}

} // namespace

void AddAccountForm::setEmail(std::string text) {
    email = std::move(text);
    const std::optional<ServerEndpoint> imap = guessIMAPServer(email);
    // A guess replaces host, port and security together so that they describe one endpoint;
    // without a guess they keep what they held. The SMTP fields below work the same way, on their
    // own guess.
    if (imap) {
        host = imap->host;
        port = std::to_string(imap->port);
        security = imap->security;
    }
    if (const std::optional<ServerEndpoint> smtp = guessSMTPServer(email)) {
        smtpHost = smtp->host;
        smtpPort = std::to_string(smtp->port);
        smtpSecurity = smtp->security;
    }
    // Opens the server fields once the address looks complete but no IMAP server was guessed. The
    // dot keeps them as they are while "ann@exa" is still being typed. Nothing here closes them
    // again.
    if (hasAt(email) && addressDomain(email).find('.') != std::string::npos && !imap) {
        showServers = true;
    }
}

std::string AddAccountForm::title(const AddAccountContext& context) {
    return context.provider ? addAccountTitle(*context.provider) : "Add an account";
}

bool AddAccountForm::offersOAuth(const AddAccountContext& context) {
    return showsGoogleRow(context) || showsMicrosoftRow(context);
}

bool AddAccountForm::showsGoogleRow(const AddAccountContext& context) {
    // "Other" offers it only where it can be used: a row that can never be pressed is noise there.
    if (context.provider == MailProvider::other && !context.googleAvailable) {
        return false;
    }
    // The row can show although the build has no Google sign-in; googleRowEnabled() then keeps it
    // disabled.
    return isGoogleRoad(context.provider);
}

bool AddAccountForm::showsMicrosoftRow(const AddAccountContext& context) {
    // Unlike the Google row, this one is hidden whenever the build lacks the sign-in.
    return isMicrosoftRoad(context.provider) && context.microsoftAvailable;
}

bool AddAccountForm::showsGoogleNotice(const AddAccountContext& context) {
    return context.googleAvailable && isGoogleRoad(context.provider);
}

std::string AddAccountForm::addressPlaceholder(const AddAccountContext& context) {
    if (!context.provider) {
        return "you@example.com";
    }
    switch (*context.provider) {
    case MailProvider::gmail:
        return "you@gmail.com";
    case MailProvider::outlook:
        return "you@outlook.com";
    case MailProvider::icloud:
        return "you@icloud.com";
    case MailProvider::yahoo:
        return "you@yahoo.com";
    case MailProvider::fastmail:
        return "you@fastmail.com";
    case MailProvider::other:
        break;
    }
    return "you@example.com";
}

// Gives nullopt only without a provider, when no single provider's instructions apply;
// passwordHelpLine() then puts a general line in its place.
std::optional<std::string> AddAccountForm::passwordHelpText(const AddAccountContext& context) {
    if (!context.provider) {
        return std::nullopt;
    }
    switch (*context.provider) {
    case MailProvider::gmail:
        return "An app password from your Google Account works too. Google offers one only when 2-Step "
               "Verification is on. It is kept in your keyring.";
    case MailProvider::outlook:
        if (context.microsoftAvailable) {
            return "Microsoft accounts sign in with the button above. An app password works only where your "
                   "organisation allows it.";
        }
        return "Microsoft sign-in is not in this build yet. An app password works only where your "
               "organisation allows it.";
    case MailProvider::icloud:
        return "iCloud needs an app-specific password, made on your Apple Account page. It is kept in your "
               "keyring.";
    case MailProvider::yahoo:
        return "Yahoo needs an app password, made in your Yahoo account security settings. It is kept in "
               "your "
               "keyring.";
    case MailProvider::fastmail:
        return "Fastmail needs an app password, made in its settings. It is kept in your keyring.";
    case MailProvider::other:
        break;
    }
    return "Use the password your provider gives for mail apps. It is kept in your keyring.";
}

std::string AddAccountForm::passwordHelpLine(const AddAccountContext& context) {
    return passwordHelpText(context).value_or(
        "Gmail, iCloud, Yahoo and Fastmail give app passwords. It is kept in your keyring.");
}

bool AddAccountForm::googleRowEnabled(const AddAccountContext& context) const {
    // Availability is tested again because showsGoogleRow() does not promise it; for Microsoft the
    // row's own test already covers it.
    return showsGoogleRow(context) && context.googleAvailable && hasAt(email) && !working;
}

bool AddAccountForm::microsoftRowEnabled(const AddAccountContext& context) const {
    return showsMicrosoftRow(context) && hasAt(email) && !working;
}

std::string AddAccountForm::oauthHelpText(const AddAccountContext& context) const {
    const bool microsoft = isMicrosoftRoad(context.provider) && context.microsoftAvailable;
    // The order matters: with no usable sign-in, asking for an address would lead nowhere, and the
    // browser texts below apply only once an address is typed.
    if (!context.googleAvailable && !microsoft) {
        return "This build has no Google sign-in set up. Use an app password below.";
    }
    if (!hasAt(email)) {
        return "Type your address first. Your browser then opens the provider's own sign-in page; Tolvex "
               "Mail "
               "never sees that password.";
    }
    if (microsoft) {
        return "Your browser opens the provider's own sign-in page; Tolvex Mail never sees that password. "
               "Outlook.com: turn on IMAP first in its Settings \u203a Mail \u203a Forwarding and IMAP.";
    }
    return "Your browser opens the provider's own sign-in page; Tolvex Mail never sees that password.";
}

bool AddAccountForm::canSignIn() const {
    // The port only has to be a whole number here, so "99999" passes and its range is left to the
    // sign-in. The SMTP fields are not required, since passwordAccount() leaves smtp out when its
    // host is empty.
    return !working && !email.empty() && !password.empty() && !host.empty() && wholeNumber(port).has_value();
}

std::string AddAccountForm::serversSummary() const {
    return host.empty() ? "not filled in yet" : host;
}

AccountConfig AddAccountForm::passwordAccount() const {
    AccountConfig account;
    account.email = email;
    account.displayName = email;
    // 993 is the standard port for IMAP over TLS. canSignIn() already demands a number in port, so
    // the fallback matters only to a caller that did not ask it.
    account.imap = {host, portNumber(port, 993), security};
    if (!smtpHost.empty()) {
        // canSignIn() does not look at smtpPort, so an empty or unreadable one ends up here as
        // 465, the standard port for mail submission over TLS.
        account.smtp = ServerEndpoint{smtpHost, portNumber(smtpPort, 465), smtpSecurity};
    }
    account.username = email;
    return account;
}

// Accepts an optional sign and then ASCII digits only: "+143" gives 143 and "-5" gives -5, while "
// 143", "14.3", "-" and an empty text give nullopt.
std::optional<std::int64_t> AddAccountForm::wholeNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        // Only a minus is remembered, because std::from_chars does not accept a leading plus.
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    // Needed once the sign is cut off: "+-5" leaves "-5", which std::from_chars alone would read
    // as a number.
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Parsed with its sign so that the lowest 64-bit value fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, status] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Only digits get this far, so a failure means overflow: "9223372036854775808" is one above
    // the highest value and gives nullopt, but with a minus in front it is the lowest value and
    // parses.
    if (status != std::errc() || end != signedDigits.data() + signedDigits.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace tolvex
