/*
 * Turns a token set into JSON text and back. Writing gives the expiry as whole seconds; reading
 * checks the shape first, then accepts the expiry either as a number or as UTC date text, which
 * goes through a separate parser. Bad input ends in a std::runtime_error whose text tells an
 * unreadable set from an unreadable date.
 */
#include "net/http/oauth_tokens.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace tolvex {

namespace {

Timestamp fromIsoText(const std::string& text) {
    std::tm parts{};
    char zone = 0;
    // All seven conversions must succeed and the character right after the seconds must be "Z". An
    // offset such as "+02:00" or a fraction such as ".5Z" is therefore refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
        zone != 'Z') {
        throw std::runtime_error("The stored sign-in tokens have an unreadable expiry date.");
    }
    // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the parts as UTC; mktime would shift them by the local time zone.
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::from_time_t(timegm(&parts)));
}

} // namespace

std::string OAuthTokens::toJSON() const {
    nlohmann::json object = nlohmann::json::object();
    object["accessToken"] = accessToken;
    if (refreshToken) {
        object["refreshToken"] = *refreshToken;
    }
    // The cast drops any fraction of a second, so a set read back can differ from the one written
    // under operator==.
    object["expiresAt"] =
        std::chrono::duration_cast<std::chrono::seconds>(expiresAt.time_since_epoch()).count();
    return object.dump();
}

OAuthTokens OAuthTokens::fromJSON(const std::string& text) {
    // With exceptions turned off, broken text yields a discarded value, which is not an object and
    // so fails the next test.
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    // Each key is looked up with contains() first, because operator[] on a const object must not
    // be given a missing key.
    if (!object.is_object() || !object.contains("accessToken") || !object["accessToken"].is_string() ||
        !object.contains("expiresAt") ||
        !(object["expiresAt"].is_number() || object["expiresAt"].is_string())) {
        throw std::runtime_error("The stored sign-in tokens are unreadable.");
    }
    OAuthTokens tokens;
    tokens.accessToken = object["accessToken"].get<std::string>();
    // A refresh token of another type, such as null, is treated as absent and does not fail the
    // set.
    if (object.contains("refreshToken") && object["refreshToken"].is_string()) {
        tokens.refreshToken = object["refreshToken"].get<std::string>();
    }
    const nlohmann::json& expiresAt = object["expiresAt"];
    if (expiresAt.is_number()) {
        const double seconds = expiresAt.get<double>();
        // The bound keeps the later arithmetic in range: 1e11 seconds are 1e17 microseconds, well
        // inside 64 bits.
        if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) {
            throw std::runtime_error("The stored sign-in tokens have an unreadable expiry date.");
        }
        tokens.expiresAt = Timestamp(std::chrono::seconds(static_cast<std::int64_t>(seconds)));
    } else {
        // Sets written before the expiry became a number.
        tokens.expiresAt = fromIsoText(expiresAt.get<std::string>());
    }
    return tokens;
}

} // namespace tolvex
