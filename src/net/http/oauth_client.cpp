/*
 * Turns a provider's settings into a browser address and into token requests. authorizationURL
 * only builds text; exchange and refresh each start from clientFields, add the fields of their
 * grant and leave the encoding, sending and reading of the answer to requestTokens. For one
 * sign-in, exchange needs the same redirect address that authorizationURL was given, and the
 * verifier from which that call's challenge was derived. The methods are const and keep no state
 * between the two steps, so the caller has to carry these values over.
 */
#include "net/http/oauth_client.h"

#include "net/http/oauth_error.h"
#include "platform/url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tolvex {

namespace {

// Compares plain ASCII ranges, so the result does not depend on the locale as isalnum would.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so a character of several UTF-8 bytes gives several escapes: "é" becomes
// "%C3%A9". Bytes listed in alsoKept pass through unchanged.
std::string percentEncoded(const std::string& text, std::string_view alsoKept) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char byte : text) {
        // Where char is signed, a byte above 0x7F would be negative and the shift below would
        // index outside the hex table.
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreserved(c) || alsoKept.find(byte) != std::string_view::npos) {
            encoded += byte;
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0x0F];
        }
    }
    return encoded;
}

// Query components keep what a query allows, except the item separators and "+".
std::string queryEncoded(const std::string& text) {
    // Characters missing from this list are escaped, among them "&", "=", "#" and "%", which would
    // otherwise change how the address is split: "a b&c" becomes "a%20b%26c".
    return percentEncoded(text, ":/?@!$'()*,;");
}

std::string joinedScopes(const std::vector<std::string>& scopes) {
    std::string joined;
    for (const std::string& scope : scopes) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += scope;
    }
    return joined;
}

// "expires_in" as a number, or as a string holding a decimal number; 3600 otherwise.
std::chrono::microseconds lifetime(const nlohmann::json& answer) {
    double seconds = 3600;
    if (const auto found = answer.find("expires_in"); found != answer.end()) {
        if (found->is_number()) {
            seconds = found->get<double>();
        } else if (found->is_string()) {
            const std::string text = found->get<std::string>();
            char* end = nullptr;
            const double parsed = std::strtod(text.c_str(), &end);
            // The whole string must be a number: "1800" gives 1800, while "1800s" stops at the "s"
            // and keeps the default. An empty string needs its own test, because strtod then
            // leaves end at the start, which is also the end. Infinity and NaN are turned away as
            // well; clamp would let NaN through.
            if (!text.empty() && end == text.c_str() + text.size() && std::isfinite(parsed)) {
                seconds = parsed;
            }
        }
    }
    // Bounded so that an absurd answer cannot overflow the time arithmetic.
    seconds = std::clamp(seconds, -1e9, 1e9);
    // At the upper bound, 1e9 seconds make 1e15 microseconds, well within 64 bits. Fractions
    // survive to the microsecond: 1.5 gives 1,500,000.
    return std::chrono::microseconds(static_cast<std::int64_t>(std::llround(seconds * 1'000'000)));
}

// A member of another type, such as null, counts as absent, so the get below cannot throw a type
// error.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

OAuthClient::OAuthClient(OAuthProvider provider, std::shared_ptr<NetworkLedger> ledger,
                         std::shared_ptr<LedgeredHTTP::Configuration> configuration)
    : provider_(std::move(provider)),
      http_(std::move(ledger), std::move(configuration), std::chrono::seconds(30)) {}

std::string OAuthClient::authorizationURL(const std::string& redirectAddress, const std::string& state,
                                          const std::string& codeChallenge,
                                          const std::optional<std::string>& loginHint) const {
    // A vector keeps the items in this order, and the provider's extras are appended rather than
    // merged, so an extra with one of these names would appear a second time.
    std::vector<std::pair<std::string, std::string>> items = {
        {"client_id", provider_.clientID},         {"response_type", "code"},
        {"redirect_uri", redirectAddress},         {"response_mode", "query"},
        {"scope", joinedScopes(provider_.scopes)}, {"state", state},
        {"code_challenge", codeChallenge},         {"code_challenge_method", "S256"},
    };
    if (loginHint) {
        items.emplace_back("login_hint", *loginHint);
    }
    // A std::map iterates in ascending name order.
    for (const auto& [name, value] : provider_.authorizeExtras) {
        items.emplace_back(name, value);
    }
    std::string query;
    for (const auto& [name, value] : items) {
        if (!query.empty()) {
            query += '&';
        }
        query += queryEncoded(name) + "=" + queryEncoded(value);
    }
    const std::optional<Url> endpoint = Url::parse(provider_.authorizeURL);
    const std::optional<Url> address = endpoint ? endpoint->withQuery(query) : std::nullopt;
    // Covers both an endpoint that does not parse and one that cannot take the query.
    if (!address) {
        throw OAuthError(provider_.name + " sign-in failed: the sign-in address is not valid");
    }
    return address->toString();
}

std::map<std::string, std::string> OAuthClient::clientFields() const {
    std::map<std::string, std::string> fields{{"client_id", provider_.clientID}};
    if (provider_.scopeOnTokenRequests) {
        fields["scope"] = joinedScopes(provider_.scopes);
    }
    if (provider_.clientSecret && !provider_.clientSecret->empty()) {
        fields["client_secret"] = *provider_.clientSecret;
    }
    return fields;
}

std::string OAuthClient::formBody(const std::map<std::string, std::string>& form) {
    std::string body;
    for (const auto& [name, value] : form) {
        if (!body.empty()) {
            body += '&';
        }
        // Names are written as they are, so they must need no escaping. Values are encoded
        // strictly: client_id "x y" and code "a/b" give "client_id=x%20y&code=a%2Fb".
        body += name + "=" + percentEncoded(value, {});
    }
    return body;
}

OAuthTokens OAuthClient::exchange(const std::string& code, const std::string& verifier,
                                  const std::string& redirectAddress, Timestamp now,
                                  std::stop_token stop) const {
    std::map<std::string, std::string> form = clientFields();
    form["grant_type"] = "authorization_code";
    form["code"] = code;
    form["redirect_uri"] = redirectAddress;
    form["code_verifier"] = verifier;
    return requestTokens(std::move(form), provider_.name + " sign-in: exchange code for tokens", now,
                         std::move(stop));
}

OAuthTokens OAuthClient::refresh(const std::string& refreshToken, Timestamp now, std::stop_token stop) const {
    std::map<std::string, std::string> form = clientFields();
    form["grant_type"] = "refresh_token";
    form["refresh_token"] = refreshToken;
    OAuthTokens tokens = requestTokens(std::move(form), provider_.name + " sign-in: refresh access token",
                                       now, std::move(stop));
    if (!tokens.refreshToken) {
        tokens.refreshToken = refreshToken;
    }
    return tokens;
}

OAuthTokens OAuthClient::requestTokens(std::map<std::string, std::string> form, const std::string& detail,
                                       Timestamp now, std::stop_token stop) const {
    // 1-2. The request.
    LedgeredHTTP::Request request;
    request.method = "POST";
    request.url = provider_.tokenURL;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = formBody(form);
    request.timeout = std::chrono::seconds(60);

    // 3. Send; its errors pass unchanged.
    const LedgeredHTTP::Result result = http_.send(request, NetworkLedger::Kind::oauth, std::nullopt, detail,
                                                   LedgeredHTTP::Redirects::refuse, std::move(stop));

    // 4. Anything but a JSON object counts as an empty object.
    nlohmann::json answer = nlohmann::json::parse(result.body, nullptr, false);
    // With exceptions switched off, a body that is not JSON parses to a discarded value, which is
    // not an object either. An HTML error page therefore ends up as an empty object, and the
    // status is reported below.
    if (!answer.is_object()) {
        answer = nlohmann::json::object();
    }

    // 5. Success.
    const std::optional<std::string> accessToken = stringMember(answer, "access_token");
    // Both the status 200 and a string access token are required, so a 200 answer that carries an
    // error goes on to the failure part.
    if (result.response.statusCode == 200 && !answer.empty() && accessToken) {
        OAuthTokens tokens;
        tokens.accessToken = *accessToken;
        tokens.refreshToken = stringMember(answer, "refresh_token");
        // Counted from the caller's now, not from the arrival of the answer. A negative lifetime
        // gives a time already past.
        tokens.expiresAt = now + lifetime(answer);
        return tokens;
    }

    // 6. The provider's reason, or the status.
    std::string message;
    // The most specific text wins: {"error":"invalid_grant"} alone reports "invalid_grant", and a
    // 503 without usable JSON reports "status 503".
    if (auto description = stringMember(answer, "error_description")) {
        message = std::move(*description);
    } else if (auto error = stringMember(answer, "error")) {
        message = std::move(*error);
    } else {
        message = "status " + std::to_string(result.response.statusCode);
    }
    throw OAuthError(provider_.name + " sign-in failed: " + message);
}

} // namespace tolvex
