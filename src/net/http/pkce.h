// PKCE values of the OAuth authorization-code flow (RFC 7636, method S256).
#pragma once

#include <string>

namespace tolvex {

struct PKCE {
    std::string verifier;

    // 32 bytes of the secure random source in URL-safe Base64 without padding: 43 characters of
    // letters, digits, "-" and "_". Used for code verifiers and for state values. Throws
    // std::runtime_error when the random source fails.
    static std::string randomString();

    // The S256 challenge of a verifier: SHA-256 of its UTF-8 bytes, encoded like randomString.
    static std::string challenge(const std::string& verifier);

    bool operator==(const PKCE&) const = default;
};

} // namespace tolvex
