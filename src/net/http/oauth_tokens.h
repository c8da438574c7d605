// The token set of one OAuth account: the bearer token for XOAUTH2, the token that renews it, and when
// the bearer token expires. A plain value.
#pragma once

#include "store/records/timestamp.h"

#include <optional>
#include <string>

namespace tolvex {

struct OAuthTokens {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    Timestamp expiresAt{};

    bool operator==(const OAuthTokens&) const = default;

    // JSON object with the keys "accessToken", "refreshToken" (left out when absent) and "expiresAt"
    // (Unix seconds as a number), the one form every process keeps in the secret store.
    std::string toJSON() const;
    // Also reads the ISO 8601 text of older sets. Throws std::runtime_error when the text is not such an
    // object.
    static OAuthTokens fromJSON(const std::string& text);
};

} // namespace tolvex
