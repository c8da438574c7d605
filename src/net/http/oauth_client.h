// Builds a provider's authorization address and talks to its token endpoint: the code exchange after a
// sign-in and the refresh of an access token. Token requests go through the ledgered HTTPS client with
// kind oauth, so each appears in the network ledger (without tokens or codes: the row carries only the
// host and a reason sentence).
//
// An immutable value once built; usable from any thread. exchange and refresh block the calling thread
// while the request is in flight (run them on a worker); several may run at once. Nothing retries.
#pragma once

#include "net/http/ledgered_http.h"
#include "net/http/oauth_provider.h"
#include "net/http/oauth_tokens.h"
#include "store/records/timestamp.h"

#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tolvex {

class NetworkLedger;

class OAuthClient {
public:
    // Token requests time out after 30 seconds.
    OAuthClient(OAuthProvider provider, std::shared_ptr<NetworkLedger> ledger,
                std::shared_ptr<LedgeredHTTP::Configuration> configuration);

    const OAuthProvider& provider() const { return provider_; }
    const LedgeredHTTP& http() const { return http_; }

    // The address to open in the browser. Throws OAuthError when the provider's authorization endpoint
    // is not a URL.
    std::string authorizationURL(const std::string& redirectAddress, const std::string& state,
                                 const std::string& codeChallenge,
                                 const std::optional<std::string>& loginHint) const;

    // Both throw OAuthError when the provider refuses or answers unusably, and what LedgeredHTTP::send
    // throws (Refused, TransportFailure, CancellationError) unchanged. "expires_in" counts from `now`.
    OAuthTokens exchange(const std::string& code, const std::string& verifier,
                         const std::string& redirectAddress, Timestamp now, std::stop_token stop = {}) const;
    // An answer without a refresh token keeps the one sent.
    OAuthTokens refresh(const std::string& refreshToken, Timestamp now, std::stop_token stop = {}) const;

    // The shared token request of the two above.
    OAuthTokens requestTokens(std::map<std::string, std::string> form, const std::string& detail,
                              Timestamp now, std::stop_token stop = {}) const;

    // Fields of every token request: client id, the scopes when the provider repeats them, the client
    // secret when it is present and not empty.
    std::map<std::string, std::string> clientFields() const;

    // The pairs sorted by name, each "name=value" with the value percent-encoded in UTF-8 (only ASCII
    // letters, digits and "-._~" kept), joined with "&".
    static std::string formBody(const std::map<std::string, std::string>& form);

private:
    OAuthProvider provider_;
    LedgeredHTTP http_;
};

} // namespace tolvex
