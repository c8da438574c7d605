#include "net/http/access_token_provider.h"

#include "net/http/oauth_error.h"

#include <chrono>
#include <exception>
#include <future>
#include <utility>

namespace tolvex {

namespace {

constexpr std::chrono::seconds refreshMargin{300};

} // namespace

struct AccessTokenProvider::Flight {
    std::promise<OAuthTokens> promise;
    std::shared_future<OAuthTokens> outcome = promise.get_future().share();
};

AccessTokenProvider::AccessTokenProvider(OAuthTokens tokens, OAuthClient client,
                                         std::function<void(const OAuthTokens&)> onRefresh)
    : tokens_(std::move(tokens)), client_(std::move(client)), onRefresh_(std::move(onRefresh)) {}

AccessTokenProvider::~AccessTokenProvider() = default;

OAuthTokens AccessTokenProvider::tokens() const {
    const std::lock_guard lock(mutex_);
    return tokens_;
}

std::string AccessTokenProvider::accessToken(Timestamp now) {
    std::shared_ptr<Flight> flight;
    std::string refreshToken;
    {
        const std::lock_guard lock(mutex_);
        // 1. Enough time left: the cached token.
        if (tokens_.expiresAt - now > refreshMargin) {
            return tokens_.accessToken;
        }
        // 2. A refresh in flight: share it.
        if (refreshing_) {
            flight = refreshing_;
        } else {
            // 3. Nothing to refresh with.
            if (!tokens_.refreshToken) {
                throw OAuthError("Signed out: please sign in to your account again.");
            }
            // 4. Start one.
            refreshToken = *tokens_.refreshToken;
            refreshing_ = std::make_shared<Flight>();
        }
    }
    if (flight) {
        return flight->outcome.get().accessToken;
    }

    // This caller runs the refresh; the others wait on its outcome.
    OAuthTokens fresh;
    std::shared_ptr<Flight> started;
    try {
        fresh = client_.refresh(refreshToken, now);
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            started = std::exchange(refreshing_, nullptr);
        }
        started->promise.set_exception(std::current_exception());
        throw;
    }
    {
        const std::lock_guard lock(mutex_);
        tokens_ = fresh;
        started = std::exchange(refreshing_, nullptr);
    }
    if (onRefresh_) {
        // A failing store of the new set must not leave the waiters hanging; the set is in use anyway.
        try {
            onRefresh_(fresh);
        } catch (...) {
        }
    }
    started->promise.set_value(fresh);
    return fresh.accessToken;
}

} // namespace tolvex
