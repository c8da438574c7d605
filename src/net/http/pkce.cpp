/*
 * Makes random URL-safe strings and derives the challenge sent in place of a verifier. Both go
 * through one encoder, which rewrites OpenSSL's standard Base64 for use in a URL.
 */
#include "net/http/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace tolvex {

namespace {

std::string urlSafeBase64(const unsigned char* bytes, std::size_t count) {
    // Four characters for every three bytes begun, plus the closing zero byte EVP_EncodeBlock
    // writes: 32 bytes need 4 * 11 + 1 = 45.
    std::vector<unsigned char> encoded(4 * ((count + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(encoded.data(), bytes, static_cast<int>(count));
    std::string text;
    text.reserve(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(encoded[static_cast<std::size_t>(i)]);
        // "+" and "/" have meanings of their own in a URL, so they are replaced; "=" is padding
        // and is dropped, which turns 44 characters into 43.
        if (c == '+') {
            text += '-';
        } else if (c == '/') {
            text += '_';
        } else if (c != '=') {
            text += c;
        }
    }
    return text;
}

} // namespace

std::string PKCE::randomString() {
    std::array<unsigned char, 32> bytes{};
    // Any result but 1 means failure; going on would encode the zeroed array as if it were random.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("The secure random source failed.");
    }
    return urlSafeBase64(bytes.data(), bytes.size());
}

std::string PKCE::challenge(const std::string& verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    // The hash covers the encoded text of the verifier, not the random bytes behind it, because
    // the server sees only that text.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return urlSafeBase64(digest.data(), digest.size());
}

} // namespace tolvex
