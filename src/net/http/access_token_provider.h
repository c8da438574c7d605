// Hands out the access token of one OAuth account, valid for more than 300 seconds from the caller's
// `now`, and refreshes it through the OAuthClient when it is not. Every caller of the account (its IMAP
// connections and its SMTP transport, on their own threads) shares the one object and one refresh: calls
// that arrive while a refresh is in flight wait for it instead of starting another. Each successful
// refresh is reported once to `onRefresh`, so that the application can store the new set.
//
// Shared by std::shared_ptr; safe to call from any thread, concurrently. accessToken blocks the calling
// thread during a refresh (run it on a worker). `onRefresh` runs on the thread that made the refresh,
// outside the provider's lock, and must not call back into the provider synchronously. Nothing is
// persisted here. A provider whose tokens expire far ahead never touches the network.
#pragma once

#include "net/http/oauth_client.h"
#include "net/http/oauth_tokens.h"
#include "store/records/timestamp.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tolvex {

class AccessTokenProvider {
public:
    AccessTokenProvider(OAuthTokens tokens, OAuthClient client,
                        std::function<void(const OAuthTokens&)> onRefresh);
    AccessTokenProvider(const AccessTokenProvider&) = delete;
    AccessTokenProvider& operator=(const AccessTokenProvider&) = delete;
    ~AccessTokenProvider();

    // The cached token when more than 300 seconds are left at `now`; otherwise the token of a refresh
    // (the one in flight, or a new one counted from this `now`). Throws OAuthError "Signed out: please
    // sign in to your account again." when a refresh is due and there is no refresh token, and the
    // refresh's error (OAuthError, or the transport's) to every caller that waited on it; the tokens then
    // stay as they were and the next call tries again.
    std::string accessToken(Timestamp now);

    // The current set.
    OAuthTokens tokens() const;

private:
    struct Flight;

    mutable std::mutex mutex_;
    OAuthTokens tokens_;
    const OAuthClient client_;
    std::function<void(const OAuthTokens&)> onRefresh_;
    // Present exactly while a refresh runs.
    std::shared_ptr<Flight> refreshing_;
};

} // namespace tolvex
