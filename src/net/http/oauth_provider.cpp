/*
 * Builds the settings for signing in to Google or Microsoft mail and works out the redirect
 * address for a local port. The two configured functions turn a build setting into a client id and
 * hand it to the matching factory, or return none when there is no usable id. Each factory fills a
 * fresh value and shares nothing with the next call.
 */
#include "net/http/oauth_provider.h"

#include "build_info.h"

#include <string_view>

namespace tolvex {

namespace {

constexpr const char* googleAuthorizeURL = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr const char* googleTokenURL = "https://oauth2.googleapis.com/token";
constexpr const char* googleMailScope = "https://mail.google.com/";
constexpr const char* microsoftAuthorizeURL =
    "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
constexpr const char* microsoftTokenURL = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
constexpr const char* microsoftIMAPScope = "https://outlook.office.com/IMAP.AccessAsUser.All";
constexpr const char* microsoftSMTPScope = "https://outlook.office.com/SMTP.Send";

// A build setting; empty, or a variable the build left unexpanded ("$(Name)", "@Name@"), is absent.
std::optional<std::string> buildSetting(std::string_view value) {
    // The "$(" form is known by its opening alone, the "@" form by both ends: "$(Id)" and "@Id@"
    // are absent, while "@abc" and a lone "@" count as values.
    if (value.empty() || value.starts_with("$(") ||
        (value.size() >= 2 && value.front() == '@' && value.back() == '@')) {
        return std::nullopt;
    }
    return std::string(value);
}

} // namespace

std::string OAuthProvider::localhostRedirect(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port) + "/";
}

std::string OAuthProvider::redirectAddress(std::uint16_t port) const {
    // Calling an empty std::function throws std::bad_function_call, so it is tested first.
    return loopbackRedirect ? loopbackRedirect(port) : localhostRedirect(port);
}

OAuthProvider OAuthProvider::google(std::string clientID, std::optional<std::string> clientSecret) {
    OAuthProvider provider;
    provider.name = "Google";
    provider.clientID = std::move(clientID);
    provider.authorizeURL = googleAuthorizeURL;
    provider.tokenURL = googleTokenURL;
    provider.scopes = {googleMailScope};
    provider.clientSecret = std::move(clientSecret);
    // Google issues a refresh token only for offline access, and asking for consent makes it issue
    // one again on a repeated sign-in.
    provider.authorizeExtras = {{"access_type", "offline"}, {"prompt", "consent"}};
    provider.scopeOnTokenRequests = false;
    provider.loopbackRedirect = [](std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); };
    return provider;
}

OAuthProvider OAuthProvider::microsoft(std::string clientID) {
    OAuthProvider provider;
    provider.name = "Microsoft";
    provider.clientID = std::move(clientID);
    provider.authorizeURL = microsoftAuthorizeURL;
    provider.tokenURL = microsoftTokenURL;
    // Microsoft grants a refresh token through the "offline_access" scope, where Google needs an
    // extra query item.
    provider.scopes = {microsoftIMAPScope, microsoftSMTPScope, "offline_access"};
    provider.scopeOnTokenRequests = true;
    provider.loopbackRedirect = localhostRedirect;
    return provider;
}

std::optional<OAuthProvider> OAuthProvider::configuredGoogle() {
    std::optional<std::string> clientID = buildSetting(build_info::kGoogleClientID);
    if (!clientID) {
        return std::nullopt;
    }
    // Only the id is required; without a secret the provider is still built and clientSecret stays
    // absent.
    return google(std::move(*clientID), buildSetting(build_info::kGoogleClientSecret));
}

std::optional<OAuthProvider> OAuthProvider::configuredMicrosoft() {
    std::optional<std::string> clientID = buildSetting(build_info::kMicrosoftClientID);
    if (!clientID) {
        return std::nullopt;
    }
    return microsoft(std::move(*clientID));
}

} // namespace tolvex
