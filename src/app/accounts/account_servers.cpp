/*
 * Derives connection settings from an account's sign-in kind or its address. OAuth providers
 * depend on client ids carried by the build, while the Microsoft servers are fixed except for the
 * SMTP host, which depends on whether the address has a consumer domain.
 */
#include "app/accounts/account_servers.h"

#include "app/accounts/build_settings.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tolvex {

namespace {

// Entries must be in lower case, because the domain is lowercased before an exact comparison.
constexpr std::array<std::string_view, 4> consumerDomains = {"outlook.com", "hotmail.com", "live.com",
                                                             "msn.com"};

} // namespace

// An absent kind equals neither enumerator and falls through to nullopt, as the password kind
// does. For Google only the client id is required; the secret is passed on as an optional.
std::optional<OAuthProvider> oauthProviderForAccount(std::optional<AccountConfig::AuthKind> kind) {
    if (kind == AccountConfig::AuthKind::microsoft) {
        if (std::optional<std::string> clientID = microsoftClientID()) {
            return OAuthProvider::microsoft(std::move(*clientID));
        }
        return std::nullopt;
    }
    if (kind == AccountConfig::AuthKind::google) {
        if (std::optional<std::string> clientID = infoPlistValue("TolvexGoogleClientID")) {
            return OAuthProvider::google(std::move(*clientID), infoPlistValue("TolvexGoogleClientSecret"));
        }
    }
    return std::nullopt;
}

MicrosoftServers microsoftServers(const std::string& address) {
    std::string domain;
    std::size_t start = 0;
    bool sawAt = false;
    while (start <= address.size()) {
        const std::size_t at = address.find('@', start);
        const std::size_t end = at == std::string::npos ? address.size() : at;
        if (end > start) {
            domain = address.substr(start, end - start);
        }
        if (at == std::string::npos) {
            break;
        }
        sawAt = true;
        start = at + 1;
    }
    domain = sawAt || !address.empty() ? lowercasedASCII(domain) : std::string();
    MicrosoftServers servers;
    servers.personal =
        std::find(consumerDomains.begin(), consumerDomains.end(), domain) != consumerDomains.end();
    servers.imap = {"outlook.office365.com", 993, TransportSecurity::implicitTLS};
    servers.smtp = {servers.personal ? "smtp-mail.outlook.com" : "smtp.office365.com", 587,
                    TransportSecurity::startTLS};
    return servers;
}

} // namespace tolvex
