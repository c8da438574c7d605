/*
 * Runs the access token provider against a local HTTPS stub, where the last part of the token path
 * selects the answer. Each test builds a provider whose cached token has a chosen number of
 * seconds left, asks it for a token at the fixed time now_, and then checks the requests the stub
 * saw, the tokens held and the reports made through the callback. Because the time is passed in,
 * the limits and the new expiry can be compared exactly, without waiting.
 */
#include "net/http/access_token_provider.h"
#include "net/https_stub.h"
#include "net/http/oauth_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <barrier>
#include <thread>

namespace tolvex {
namespace {

class AccessTokenProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stub_ = new test::HTTPSStub(); }
    static void TearDownTestSuite() {
        delete stub_;
        stub_ = nullptr;
    }

    // Only the token address is replaced, and the stub's certificate is made the trust anchor so
    // that the TLS handshake succeeds. No ledger is passed.
    OAuthClient client(const std::string& scenario) const {
        OAuthProvider provider = OAuthProvider::google("id", std::nullopt);
        provider.tokenURL = stub_->httpsBase() + "/token/" + scenario;
        auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
        configuration->trustAnchorFile = stub_->certificate();
        return OAuthClient(std::move(provider), nullptr, configuration);
    }

    // A negative `left` makes a token that has already expired. The callback captures the fixture,
    // so a provider must not refresh after its test has ended.
    std::shared_ptr<AccessTokenProvider> provider(const std::string& scenario, std::chrono::seconds left,
                                                  std::optional<std::string> refreshToken = "refresh-0") {
        const OAuthTokens tokens{"cached", std::move(refreshToken), now_ + left};
        return std::make_shared<AccessTokenProvider>(tokens, client(scenario),
                                                     [this](const OAuthTokens& fresh) {
                                                         ++reported_;
                                                         lastReported_ = fresh;
                                                     });
    }

    // Each logged request is a JSON text, and only an exact path match counts, so other scenarios
    // do not disturb the number.
    static long requestsTo(const std::string& scenario) {
        long count = 0;
        for (const std::string& line : stub_->requests()) {
            count += nlohmann::json::parse(line)["path"] == "/token/" + scenario ? 1 : 0;
        }
        return count;
    }

    static test::HTTPSStub* stub_;
    const Timestamp now_ = currentTimestamp();
    // Atomic because the callback can run on a worker thread in the concurrent test; lastReported_
    // is a plain value and is read only where the refresh ran on the test's own thread.
    std::atomic<int> reported_{0};
    OAuthTokens lastReported_;
};

test::HTTPSStub* AccessTokenProviderTest::stub_ = nullptr;

TEST_F(AccessTokenProviderTest, RefreshesOnlyWhenThreeHundredSecondsOrLessAreLeft) {
    // The limit is inclusive: with 301 seconds left the cached token is returned without a
    // request, with 300 it is refreshed.
    EXPECT_EQ(provider("ok-string", std::chrono::seconds(301))->accessToken(now_), "cached");
    EXPECT_EQ(requestsTo("ok-string"), 0);

    const auto due = provider("ok-string", std::chrono::seconds(300));
    EXPECT_EQ(due->accessToken(now_), "access-1");
    EXPECT_EQ(requestsTo("ok-string"), 1);
    EXPECT_EQ(reported_, 1);
    EXPECT_EQ(lastReported_, (OAuthTokens{"access-1", "refresh-1", now_ + std::chrono::seconds(3599)}));
    EXPECT_EQ(due->tokens(), lastReported_);
    // The new set is good for long enough: no second request.
    EXPECT_EQ(due->accessToken(now_), "access-1");
    EXPECT_EQ(requestsTo("ok-string"), 1);
}

TEST_F(AccessTokenProviderTest, ConcurrentCallersShareOneRefresh) {
    // With 100 seconds left both callers find the token due, and the barrier releases them
    // together. Refreshing separately would give two requests and two reports.
    const auto shared = provider("slow-refresh", std::chrono::seconds(100));
    std::barrier start(2);
    std::string first;
    std::string second;
    std::thread one([&] {
        start.arrive_and_wait();
        first = shared->accessToken(now_);
    });
    std::thread two([&] {
        start.arrive_and_wait();
        second = shared->accessToken(now_);
    });
    one.join();
    two.join();
    EXPECT_EQ(requestsTo("slow-refresh"), 1);
    EXPECT_EQ(first, "fresh-1");
    EXPECT_EQ(second, "fresh-1");
    EXPECT_EQ(reported_, 1);
}

// The token expired ten seconds ago and there is nothing to refresh it with, so the call must end
// in an error that asks the user to sign in.
TEST_F(AccessTokenProviderTest, ExpiredTokensWithoutARefreshTokenMeanSignedOut) {
    try {
        (void)provider("ok-string", std::chrono::seconds(-10), std::nullopt)->accessToken(now_);
        ADD_FAILURE() << "no error";
    } catch (const OAuthError& error) {
        EXPECT_STREQ(error.what(), "Signed out: please sign in to your account again.");
    }
    EXPECT_EQ(requestsTo("ok-string"), 0);
}

TEST_F(AccessTokenProviderTest, AFailedRefreshKeepsTheTokensAndTheNextCallTriesAgain) {
    const auto failing = provider("error-only", std::chrono::seconds(10));
    const OAuthTokens before = failing->tokens();
    // Each call sends one request, so the count equals the attempt: a failure is not remembered.
    // The caller gets the error although the cached token still has ten seconds left.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_THROW((void)failing->accessToken(now_), OAuthError);
        EXPECT_EQ(requestsTo("error-only"), attempt);
        EXPECT_EQ(failing->tokens(), before);
    }
    EXPECT_EQ(reported_, 0);
}

TEST_F(AccessTokenProviderTest, KeepsTheRefreshTokenWhenTheAnswerHasNone) {
    // The kept refresh token is what the next refresh has to send; overwriting it with nothing
    // would end the sign-in at the next expiry.
    const auto keeping = provider("ok-number", std::chrono::seconds(0), "refresh-kept");
    EXPECT_EQ(keeping->accessToken(now_), "access-2");
    EXPECT_EQ(keeping->tokens().refreshToken, "refresh-kept");
}

} // namespace
} // namespace tolvex
