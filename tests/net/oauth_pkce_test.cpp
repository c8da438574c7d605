/*
 * Checks the PKCE values against the published example and by their shape, and the JSON form in
 * which tokens are kept, in both directions.
 */
#include "net/http/oauth_tokens.h"
#include "net/http/pkce.h"

#include <gtest/gtest.h>

#include <set>

namespace tolvex {
namespace {

TEST(PKCE, ChallengeMatchesTheS256VectorOfRFC7636) {
    EXPECT_EQ(PKCE::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, RandomStringsAreFortyThreeURLSafeCharactersAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string value = PKCE::randomString();
        // 43 characters is the shortest code verifier that RFC 7636 permits.
        ASSERT_EQ(value.size(), 43u);
        for (const char c : value) {
            // The cast matters because isalnum is undefined for a negative char.
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << value;
        }
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(OAuthTokensJSON, RoundTripsAndLeavesOutAnAbsentRefreshToken) {
    // This is 2031-04-05 06:00:07 UTC: 22374 days of 86400 seconds plus 21607 seconds give the
    // 1933135207 expected below. Reading also accepts the same moment as an ISO text.
    const Timestamp expiry = std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::sys_days(std::chrono::year(2031) / 4 / 5) + std::chrono::hours(6) +
        std::chrono::seconds(7));
    const OAuthTokens full{"access", "refresh", expiry};
    EXPECT_EQ(OAuthTokens::fromJSON(full.toJSON()), full);
    EXPECT_NE(full.toJSON().find(R"("expiresAt":1933135207)"), std::string::npos);
    EXPECT_EQ(
        OAuthTokens::fromJSON(R"({"accessToken":"access","refreshToken":"refresh","expiresAt":1933135207})"),
        full);
    EXPECT_EQ(OAuthTokens::fromJSON(
                  R"({"accessToken":"access","refreshToken":"refresh","expiresAt":"2031-04-05T06:00:07Z"})"),
              full);

    const OAuthTokens bare{"access", std::nullopt, expiry};
    // An absent refresh token leaves its key out altogether, and reading such a text gives an
    // absent token again.
    EXPECT_EQ(bare.toJSON().find("refreshToken"), std::string::npos);
    EXPECT_EQ(OAuthTokens::fromJSON(bare.toJSON()), bare);

    // A text of the wrong shape and an expiry that is no time are both errors, not empty tokens.
    EXPECT_THROW(OAuthTokens::fromJSON("[]"), std::runtime_error);
    EXPECT_THROW(OAuthTokens::fromJSON(R"({"accessToken":"a","expiresAt":"soon"})"), std::runtime_error);
}

} // namespace
} // namespace tolvex
