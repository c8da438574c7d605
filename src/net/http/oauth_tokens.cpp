#include "net/http/oauth_tokens.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace tolvex {

namespace {

std::string isoText(Timestamp at) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(at));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

Timestamp fromIsoText(const std::string& text) {
    std::tm parts{};
    char zone = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
        zone != 'Z') {
        throw std::runtime_error("The stored sign-in tokens have an unreadable expiry date.");
    }
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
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
    object["expiresAt"] = isoText(expiresAt);
    return object.dump();
}

OAuthTokens OAuthTokens::fromJSON(const std::string& text) {
    const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object() || !object.contains("accessToken") || !object["accessToken"].is_string() ||
        !object.contains("expiresAt") || !object["expiresAt"].is_string()) {
        throw std::runtime_error("The stored sign-in tokens are unreadable.");
    }
    OAuthTokens tokens;
    tokens.accessToken = object["accessToken"].get<std::string>();
    if (object.contains("refreshToken") && object["refreshToken"].is_string()) {
        tokens.refreshToken = object["refreshToken"].get<std::string>();
    }
    tokens.expiresAt = fromIsoText(object["expiresAt"].get<std::string>());
    return tokens;
}

} // namespace tolvex
