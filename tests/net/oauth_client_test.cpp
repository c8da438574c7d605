/*
 * Checks the OAuth client from the sign-in address it builds to the tokens it reads from an
 * answer. The first tests need no network: they compare redirect addresses, query items and form
 * encoding as text. The fixture then points a provider at a scenario of the HTTPS stub, so a test
 * can look at the returned tokens or error, the request as the stub received it, and the row left
 * in the ledger.
 */
#include "net/http/oauth_client.h"
#include "net/http/oauth_error.h"
#include "net/https_stub_test.h"
#include "net/network_ledger.h"
#include "platform/url.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tolvex {
namespace {

// Returns the query items in the order of the address, with a missing value read as an empty text.
// The address must parse, because the result is dereferenced at once.
std::vector<std::pair<std::string, std::string>> itemsOf(const std::string& address) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& item : Url::parse(address)->queryItems()) {
        items.emplace_back(item.name, item.value.value_or(""));
    }
    return items;
}

TEST(OAuthProvider, BuildsTheRedirectAddressOfEachProvider) {
    EXPECT_EQ(OAuthProvider::google("id", std::nullopt).redirectAddress(53124), "http://127.0.0.1:53124");
    EXPECT_EQ(OAuthProvider::microsoft("id").redirectAddress(53124), "http://localhost:53124/");
    OAuthProvider custom = OAuthProvider::google("id", std::nullopt);
    custom.loopbackRedirect = nullptr;
    EXPECT_EQ(custom.redirectAddress(8), "http://localhost:8/");
}

// Extras and the scope flag do not count in a comparison, whereas dropping the client secret makes
// two providers unequal.
TEST(OAuthProvider, ComparesRegistrationAndEndpointsOnly) {
    OAuthProvider left = OAuthProvider::google("id", "secret");
    OAuthProvider right = left;
    right.authorizeExtras.clear();
    right.scopeOnTokenRequests = true;
    EXPECT_EQ(left, right);
    right.clientSecret = std::nullopt;
    EXPECT_NE(left, right);
}

TEST(OAuthClientAuthorization, GoogleAddressListsTheItemsInOrderWithExtrasLast) {
    const OAuthClient client(OAuthProvider::google("client-1", std::nullopt), nullptr, nullptr);
    const std::string address =
        client.authorizationURL("http://127.0.0.1:53124", "the-state", "the-challenge", "ann@example.com");
    const Url url = *Url::parse(address);
    EXPECT_EQ(url.path(), "/o/oauth2/v2/auth");
    // Compared as a list and not as a set, so a moved item fails the test as well as a missing
    // one.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"client_id", "client-1"},
        {"response_type", "code"},
        {"redirect_uri", "http://127.0.0.1:53124"},
        {"response_mode", "query"},
        {"scope", "https://mail.google.com/"},
        {"state", "the-state"},
        {"code_challenge", "the-challenge"},
        {"code_challenge_method", "S256"},
        {"login_hint", "ann@example.com"},
        {"access_type", "offline"},
        {"prompt", "consent"},
    };
    EXPECT_EQ(itemsOf(address), expected);
}

TEST(OAuthClientAuthorization, MicrosoftAddressHasNoExtrasAndEncodesTheBlanks) {
    const OAuthClient client(OAuthProvider::microsoft("client-2"), nullptr, nullptr);
    const std::string address = client.authorizationURL("http://localhost:9/", "s&t=u", "c", std::nullopt);
    EXPECT_EQ(address.find("login_hint"), std::string::npos);
    EXPECT_NE(
        address.find("scope=https://outlook.office.com/IMAP.AccessAsUser.All%20https://outlook.office.com/"
                     "SMTP.Send%20offline_access"),
        std::string::npos)
        << address;
    // The state holds & and =, which would split it into two items if it were not encoded; it must
    // come back whole, in sixth place. With neither hint nor extras, the challenge method is the
    // last item.
    const auto items = itemsOf(address);
    EXPECT_EQ(items.back(), (std::pair<std::string, std::string>{"code_challenge_method", "S256"}));
    EXPECT_EQ(items[5], (std::pair<std::string, std::string>{"state", "s&t=u"}));
}

// A blank becomes %20 and not a plus sign, ü becomes its two UTF-8 bytes C3 BC, and the marks - .
// _ ~ stay as they are. The names go in as b, a, c and come out sorted.
TEST(OAuthClientForm, EncodesValuesAndSortsNames) {
    EXPECT_EQ(OAuthClient::formBody({{"b", "a b"}, {"a", "http://x/y?z=1&w=ü"}, {"c", "-._~"}}),
              "a=http%3A%2F%2Fx%2Fy%3Fz%3D1%26w%3D%C3%BC&b=a%20b&c=-._~");
}

class OAuthTokenEndpointTest : public test::HTTPSStubTest {
protected:
    // The provider is taken by value, so replacing its token address leaves the caller's copy
    // alone. The configuration makes the stub's certificate the trust anchor.
    OAuthClient client(OAuthProvider provider, const std::string& scenario) const {
        provider.tokenURL = stub_->httpsBase() + "/token/" + scenario;
        auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
        configuration->trustAnchorFile = stub_->certificate();
        return OAuthClient(std::move(provider), ledger_, configuration);
    }

    // Needs at least one request before it, since back() on an empty list is undefined.
    static nlohmann::json lastRequest() { return nlohmann::json::parse(stub_->requests().back()); }

    const Timestamp now_ = currentTimestamp();
};

TEST_F(OAuthTokenEndpointTest, ReadsTheTokensAndTheirLifetime) {
    // The lifetime is added to the now_ passed in, so the expiry can be compared exactly. An
    // answer that gives no lifetime counts as one hour, 3600 seconds.
    const struct {
        std::string scenario;
        std::string accessToken;
        std::optional<std::string> refreshToken;
        std::chrono::seconds lifetime;
    } cases[] = {
        {"ok-string", "access-1", "refresh-1", std::chrono::seconds(3599)},
        {"ok-number", "access-2", std::nullopt, std::chrono::seconds(3599)},
        {"ok-no-expiry", "access-3", std::nullopt, std::chrono::seconds(3600)},
    };
    for (const auto& answer : cases) {
        SCOPED_TRACE(answer.scenario);
        const OAuthTokens tokens = client(OAuthProvider::google("id", std::nullopt), answer.scenario)
                                       .exchange("the-code", "the-verifier", "http://127.0.0.1:53124", now_);
        EXPECT_EQ(tokens, (OAuthTokens{answer.accessToken, answer.refreshToken, now_ + answer.lifetime}));
    }
}

TEST_F(OAuthTokenEndpointTest, TurnsRefusalsIntoTheProvidersText) {
    // A description is preferred to the bare error code, and the status is named when the answer
    // has neither. Status 200 alone is not success: an array or an object without an access token
    // is refused too.
    const struct {
        std::string scenario;
        std::string text;
    } cases[] = {
        {"error-only", "Google sign-in failed: invalid_grant"},
        {"error-described", "Google sign-in failed: Token has been expired or revoked."},
        {"html", "Google sign-in failed: status 502"},
        {"array", "Google sign-in failed: status 200"},
        {"no-access-token", "Google sign-in failed: status 200"},
    };
    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.scenario);
        try {
            (void)client(OAuthProvider::google("id", std::nullopt), refusal.scenario)
                .exchange("the-code", "the-verifier", "http://127.0.0.1:53124", now_);
            ADD_FAILURE() << "no error";
        } catch (const OAuthError& error) {
            EXPECT_EQ(error.what(), refusal.text);
        }
    }
}

TEST_F(OAuthTokenEndpointTest, PostsTheExchangeFormAndRecordsItWithoutSecrets) {
    (void)client(OAuthProvider::google("client-1", ""), "ok-string")
        .exchange("code/42", "the-verifier", "http://127.0.0.1:53124", now_);
    // The provider was given an empty secret, and the expected body has no client_secret field at
    // all, not an empty one. The slash in the code arrives as %2F.
    const auto request = lastRequest();
    EXPECT_EQ(request["method"], "POST");
    EXPECT_TRUE(request["tls"].get<bool>());
    EXPECT_EQ(request["headers"]["Content-Type"], "application/x-www-form-urlencoded");
    EXPECT_EQ(request["body"], "client_id=client-1&code=code%2F42&code_verifier=the-verifier"
                               "&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A53124");

    // The row names the purpose of the request but holds neither the code nor the verifier. An
    // exchange is recorded without an account.
    const auto rows = store_->fetchNetworkEvents(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "oauth");
    EXPECT_EQ(rows[0].accountID, std::nullopt);
    EXPECT_EQ(rows[0].host, "127.0.0.1");
    EXPECT_EQ(rows[0].port, stub_->httpsPort());
    EXPECT_EQ(rows[0].detail, "Google sign-in: exchange code for tokens");
}

TEST_F(OAuthTokenEndpointTest, RefreshesWithTheClientFieldsOfEachProvider) {
    // Google's form carries the client secret and no scope; Microsoft's, further down, carries the
    // scope and no secret.
    const OAuthTokens google =
        client(OAuthProvider::google("g-id", "g-secret"), "ok-number").refresh("old-refresh", now_);
    // The answer names no refresh token: the one sent stays.
    EXPECT_EQ(google.refreshToken, "old-refresh");
    EXPECT_EQ(lastRequest()["body"],
              "client_id=g-id&client_secret=g-secret&grant_type=refresh_token&refresh_token=old-refresh");

    (void)client(OAuthProvider::microsoft("m-id"), "ok-string").refresh("old-refresh", now_);
    EXPECT_EQ(lastRequest()["body"], "client_id=m-id&grant_type=refresh_token&refresh_token=old-refresh"
                                     "&scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20"
                                     "https%3A%2F%2Foutlook.office.com%2FSMTP.Send%20offline_access");

    // Rows come newest first, so the Microsoft refresh, made last, is rows[0].
    const auto rows = store_->fetchNetworkEvents(10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].detail, "Microsoft sign-in: refresh access token");
    EXPECT_EQ(rows[1].detail, "Google sign-in: refresh access token");
}

TEST_F(OAuthTokenEndpointTest, PassesTransportFailuresOnUnchanged) {
    // The plain http address is refused by the HTTP layer, and that error must reach the caller
    // with its own type, not as a failed sign-in.
    OAuthProvider provider = OAuthProvider::google("id", std::nullopt);
    provider.tokenURL = "http://example.com/token";
    const OAuthClient plain(provider, ledger_, nullptr);
    EXPECT_THROW((void)plain.refresh("r", now_), LedgeredHTTP::Refused);

    // The stub's address is right this time, but without a configuration its certificate is not
    // trusted, so the connection fails.
    provider.tokenURL = "https://127.0.0.1:" + std::to_string(stub_->httpsPort()) + "/token/ok-string";
    const OAuthClient untrusted(provider, ledger_, nullptr);
    EXPECT_THROW((void)untrusted.refresh("r", now_), LedgeredHTTP::TransportFailure);
}

} // namespace
} // namespace tolvex
