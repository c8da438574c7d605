// The description of one OAuth 2.0 provider: its endpoints, scopes, client registration and the form of
// its loopback redirect address. A plain value; every field may be changed after construction.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct OAuthProvider {
    // Used in every text shown to the user ("Google", "Microsoft").
    std::string name;
    std::string clientID;
    std::string authorizeURL;
    std::string tokenURL;
    // Sent joined with one blank.
    std::vector<std::string> scopes;
    // Sent only when present and not empty.
    std::optional<std::string> clientSecret;
    // Extra query items of the authorization address.
    std::map<std::string, std::string> authorizeExtras;
    bool scopeOnTokenRequests = false;
    // The redirect address for the loopback receiver's port; the localhost form when empty.
    std::function<std::string(std::uint16_t)> loopbackRedirect;

    // "http://localhost:<port>/".
    static std::string localhostRedirect(std::uint16_t port);
    // The redirect address for `port`, from loopbackRedirect or the localhost form.
    std::string redirectAddress(std::uint16_t port) const;

    static OAuthProvider google(std::string clientID, std::optional<std::string> clientSecret);
    static OAuthProvider microsoft(std::string clientID);

    // The built-in providers with the client registration of the build settings; none when the build
    // supplies no client id.
    static std::optional<OAuthProvider> configuredGoogle();
    static std::optional<OAuthProvider> configuredMicrosoft();

    // Name, client id, both endpoints, scopes and client secret; not the extras, the scope flag or the
    // redirect form.
    friend bool operator==(const OAuthProvider& left, const OAuthProvider& right) {
        return left.name == right.name && left.clientID == right.clientID &&
               left.authorizeURL == right.authorizeURL && left.tokenURL == right.tokenURL &&
               left.scopes == right.scopes && left.clientSecret == right.clientSecret;
    }
};

} // namespace tolvex
