#include "net/http/ledgered_http.h"
#include "net/https_stub_test.h"
#include "net/network_ledger.h"
#include "platform/cancellation_error.h"
#include "store/mail_store.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <stop_token>

namespace tolvex {
namespace {

using Kind = NetworkLedger::Kind;
using Redirects = LedgeredHTTP::Redirects;

class LedgeredHTTPTest : public test::HTTPSStubTest {
protected:
    void SetUp() override {
        // The base class goes first, because the lines below use the stub's certificate and ports.
        HTTPSStubTest::SetUp();
        configuration_ = std::make_shared<LedgeredHTTP::Configuration>();
        // The stub's certificate has to be named as trusted, or its https requests fail, as a
        // later test shows by removing it.
        configuration_->trustAnchorFile = stub_->certificate();
        // "localhost" without a port, and plain http to 127.0.0.1 without one, reach the stub.
        configuration_->connectTo = {"localhost:443:127.0.0.1:" + std::to_string(stub_->httpsPort()),
                                     "127.0.0.1:80:127.0.0.1:" + std::to_string(stub_->httpPort())};
    }

    // Each call builds a new client around the same configuration object, so a change a test makes
    // to configuration_ applies to its next send.
    LedgeredHTTP client() const { return LedgeredHTTP(ledger_, configuration_, std::chrono::seconds(10)); }

    static LedgeredHTTP::Request get(const std::string& url) {
        LedgeredHTTP::Request request;
        request.url = url;
        return request;
    }

    // The kind, account and detail are fixed here, and the ledger checks below compare against
    // these very values.
    LedgeredHTTP::Result send(const std::string& url, Redirects redirects = Redirects::refuse) const {
        return client().send(get(url), Kind::logo, "account-1", "Brand logo for example.com", redirects);
    }

    // Newest first, and at most 100 rows, well above what one test here writes.
    std::vector<NetworkEvent> rows() const { return store_->fetchNetworkEvents(100); }

    // How many requests for `path` the stub has seen.
    static long received(const std::string& path) {
        // The stub reports each request as a line of JSON. Its list keeps growing, so callers
        // compare a count from before with one from after.
        const auto requests = stub_->requests();
        return std::count_if(requests.begin(), requests.end(), [&](const std::string& line) {
            return nlohmann::json::parse(line)["path"] == path;
        });
    }

    std::shared_ptr<LedgeredHTTP::Configuration> configuration_;
};

TEST_F(LedgeredHTTPTest, RefusesWhatIsNotHttpsOrLoopbackHttpWithoutARow) {
    const std::string httpsOnly =
        "Only https connections are made (http is allowed for this computer alone).";
    const struct {
        std::string url;
        std::string text;
    } cases[] = {
        {"ftp://127.0.0.1/file", httpsOnly},
        {"http://example.com/", httpsOnly},
        {"http://127.0.0.2:" + std::to_string(stub_->httpPort()) + "/status/200", httpsOnly},
        {"ws://localhost/socket", httpsOnly},
        {"mailto:someone@example.com", "Not a web address."},
        {"", "Not a web address."},
        {"/status/200", "Not a web address."},
        {"https://", "Not a web address."},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.url);
        try {
            (void)send(refused.url);
            ADD_FAILURE() << "sent";
        } catch (const LedgeredHTTP::Refused& error) {
            EXPECT_EQ(error.what(), refused.text);
        }
    }
    // The address is checked before the ledger is written, so eight refusals leave no row.
    EXPECT_TRUE(rows().empty());
}

TEST_F(LedgeredHTTPTest, SendsPlainHttpToThisComputerAndRecordsItUnencrypted) {
    const std::string port = std::to_string(stub_->httpPort());
    // The mixed case is deliberate: the row below holds the host in lower case.
    const auto result = send("http://LocalHost:" + port + "/status/200");
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_EQ(result.body, "status 200");

    // No port is given, so the configured mapping takes the connection for port 80 to the stub.
    const auto withoutPort = send("http://127.0.0.1/status/201");
    EXPECT_EQ(withoutPort.response.statusCode, 201);

    const auto written = rows();
    ASSERT_EQ(written.size(), 2u);
    // Newest first.
    EXPECT_EQ(written[1].host, "localhost");
    // This is the port written in the address, whereas the request without one is recorded under
    // 80, not under the stub port it really reached.
    EXPECT_EQ(written[1].port, stub_->httpPort());
    EXPECT_FALSE(written[1].encrypted);
    EXPECT_EQ(written[1].kind, "logo");
    EXPECT_EQ(written[1].accountID, "account-1");
    EXPECT_EQ(written[1].detail, "Brand logo for example.com");
    EXPECT_EQ(written[0].host, "127.0.0.1");
    EXPECT_EQ(written[0].port, 80);
}

TEST_F(LedgeredHTTPTest, AllowsTheIPv6LoopbackOverPlainHttp) {
    // Nothing listens on ::1 here: the request is allowed, recorded, and then fails to connect.
    EXPECT_THROW((void)send("http://[::1]:" + std::to_string(test::freeLoopbackPort()) + "/"),
                 LedgeredHTTP::TransportFailure);
    const auto written = rows();
    // The row exists although the connection failed, so the ledger shows attempts and not only
    // successes.
    ASSERT_EQ(written.size(), 1u);
    // The brackets belong to the address syntax and are left out of the recorded host.
    EXPECT_EQ(written[0].host, "::1");
    EXPECT_TRUE(LedgeredHTTP::isLoopbackHost("[::1]"));
    EXPECT_TRUE(LedgeredHTTP::isLoopbackHost("LOCALHOST"));
    EXPECT_FALSE(LedgeredHTTP::isLoopbackHost("127.0.0.2"));
    EXPECT_FALSE(LedgeredHTTP::isLoopbackHost("localhost.example.com"));
}

TEST_F(LedgeredHTTPTest, SendsHttpsAndRecordsTheDefaultPort) {
    // Scheme and host are both in capitals, and both have to be accepted and recorded in the usual
    // form.
    const auto result = send("HTTPS://LOCALHOST/status/200");
    EXPECT_EQ(result.response.statusCode, 200);
    const auto written = rows();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].host, "localhost");
    // 443 comes from the https scheme; the stub really listens on another port, reached through
    // the mapping.
    EXPECT_EQ(written[0].port, 443);
    EXPECT_TRUE(written[0].encrypted);
}

TEST_F(LedgeredHTTPTest, ReturnsAnErrorStatusInsteadOfThrowing) {
    // An error status is still an answer, so the caller gets it with its body. Exceptions are left
    // for refusals, transport failures and cancelling.
    const auto result = send(stub_->httpsBase() + "/status/500");
    EXPECT_EQ(result.response.statusCode, 500);
    EXPECT_EQ(result.body, "status 500");
    EXPECT_EQ(result.response.headerField("content-type"), "text/plain");
}

TEST_F(LedgeredHTTPTest, FollowsRedirectsOnlyToHttpsOnTheSameHostAndPort) {
    // This port leads to the very same stub, yet the redirect must not be followed, because the
    // port in the address differs from 443.
    const std::string otherPort = std::to_string(stub_->httpsPort());
    const struct {
        std::string target;
        Redirects rule;
        bool followed;
    } cases[] = {
        {"https://localhost:443/status/200", Redirects::sameHost, true},
        {"https://LOCALHOST/status/200", Redirects::sameHost, true},
        {"/status/200", Redirects::sameHost, true},
        {"http://localhost:443/status/200", Redirects::sameHost, false},
        {"http://localhost/status/200", Redirects::sameHost, false},
        {"https://localhost:" + otherPort + "/status/200", Redirects::sameHost, false},
        {"https://127.0.0.1/status/200", Redirects::sameHost, false},
        {"https://localhost:443/status/200", Redirects::refuse, false},
    };
    for (const auto& hop : cases) {
        SCOPED_TRACE(hop.target + (hop.rule == Redirects::refuse ? " refuse" : " sameHost"));
        // Earlier cases ask for the same path, so only the difference shows what this one did.
        const long before = received("/status/200");
        const std::string url = "https://localhost/redirect/302?to=" + hop.target;
        const auto result = send(url, hop.rule);
        if (hop.followed) {
            EXPECT_EQ(result.response.statusCode, 200);
            EXPECT_EQ(result.body, "status 200");
            EXPECT_EQ(received("/status/200"), before + 1);
        } else {
            // A redirect that is not followed is no error: the caller gets the 302 itself, with
            // its Location unchanged, and the count shows that the target was never asked.
            EXPECT_EQ(result.response.statusCode, 302);
            EXPECT_EQ(result.body, "moved");
            EXPECT_EQ(result.response.headerField("Location"), hop.target);
            EXPECT_EQ(received("/status/200"), before);
        }
    }
    // One row per send, none for a followed hop.
    EXPECT_EQ(rows().size(), std::size(cases));
}

TEST_F(LedgeredHTTPTest, NeverSendsTheCookiesAServerSets) {
    // Every stub answer carries Set-Cookie; the followed hop must not send it back.
    const auto result = send("https://localhost/redirect/302?to=/echo", Redirects::sameHost);
    ASSERT_EQ(result.response.statusCode, 200);
    const auto echo = nlohmann::json::parse(result.body);
    EXPECT_EQ(echo["method"], "GET");
    // The echo lists the headers of the second request, the only one that could carry a cookie set
    // by the first.
    for (const auto& [name, value] : echo["headers"].items()) {
        EXPECT_NE(name, "Cookie");
    }
}

TEST_F(LedgeredHTTPTest, SendsMethodHeadersAndBodyAsGiven) {
    LedgeredHTTP::Request request;
    request.method = "POST";
    request.url = stub_->httpsBase() + "/echo";
    request.headers = {{"Content-Type", "application/json"}, {"X-Probe", "one"}};
    request.body = R"({"a":1})";
    // This bypasses the send helper, which can make only plain requests from an address, and
    // passes no account.
    const auto result = client().send(request, Kind::ai, std::nullopt, "AI request", Redirects::refuse);
    const auto echo = nlohmann::json::parse(result.body);
    EXPECT_EQ(echo["method"], "POST");
    EXPECT_EQ(echo["body"], R"({"a":1})");
    EXPECT_EQ(echo["headers"]["X-Probe"], "one");
    EXPECT_EQ(echo["headers"]["Content-Type"], "application/json");
    // No Expect header may join the ones the caller gave.
    EXPECT_FALSE(echo["headers"].contains("Expect"));
}

TEST_F(LedgeredHTTPTest, RejectsACertificateItDoesNotTrust) {
    // The client is built afterwards, inside send, and therefore starts without the stub's
    // certificate.
    configuration_->trustAnchorFile.reset();
    EXPECT_THROW((void)send(stub_->httpsBase() + "/status/200"), LedgeredHTTP::TransportFailure);
    // The attempt is recorded even though the certificate was rejected.
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(LedgeredHTTPTest, AnAbsentLedgerRecordsNothingAndStillSends) {
    // A null ledger is allowed and turns recording off; the request is sent as usual.
    const LedgeredHTTP unrecorded(nullptr, configuration_, std::chrono::seconds(10));
    const auto result = unrecorded.send(get(stub_->httpsBase() + "/status/204"), Kind::update, std::nullopt,
                                        "Update check", Redirects::refuse);
    EXPECT_EQ(result.response.statusCode, 204);
    EXPECT_TRUE(rows().empty());
}

TEST_F(LedgeredHTTPTest, StopsWhenTheCallerCancels) {
    std::stop_source stop;
    // Stopping before the send keeps the result independent of timing. It must come as
    // CancellationError, so that a caller can tell its own stop from a transport failure.
    stop.request_stop();
    EXPECT_THROW((void)client().send(get(stub_->httpsBase() + "/status/200"), Kind::logo, std::nullopt,
                                     "Logo", Redirects::refuse, stop.get_token()),
                 CancellationError);
}

TEST_F(LedgeredHTTPTest, TakesTheClientTimeoutIntoItsConfiguration) {
    auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
    const LedgeredHTTP timed(nullptr, configuration, std::chrono::seconds(30));
    // The constructor writes into the configuration it is given, so anyone else holding that
    // object sees the new timeout too.
    EXPECT_EQ(configuration->requestTimeout, std::chrono::seconds(30));
    // Comparing the pointers shows that the client keeps the same object and not a copy.
    EXPECT_EQ(timed.configuration(), configuration);
}

} // namespace
} // namespace tolvex
