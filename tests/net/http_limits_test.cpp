// The web client holds no more of an answer than its request allows, however much the server sends.
#include "net/http/ledgered_http.h"
#include "net/https_stub.h"
#include "support/peak_memory.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// The stub is shared by the whole suite because each start makes a certificate and waits for two
// ports to answer.
class HttpLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stub_ = new test::HTTPSStub(); }
    static void TearDownTestSuite() {
        delete stub_;
        stub_ = nullptr;
    }

    // The body size on success, else "error: " and the failure's text.
    static std::string fetch(const std::string& path, std::size_t maxBodyBytes, bool discard = false) {
        auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
        // The stub's certificate is self-signed, so the client accepts it only when it is given as
        // its own trust anchor.
        configuration->trustAnchorFile = stub_->certificate();
        const LedgeredHTTP http(nullptr, configuration, std::chrono::seconds(30));
        LedgeredHTTP::Request request;
        request.url = stub_->httpsBase() + path;
        request.maxBodyBytes = maxBodyBytes;
        request.discardBody = discard;
        try {
            const LedgeredHTTP::Result result =
                http.send(request, NetworkLedger::Kind::unsubscribe, std::nullopt, "test",
                          LedgeredHTTP::Redirects::refuse);
            return std::to_string(result.response.statusCode) + " " + std::to_string(result.body.size());
        } catch (const LedgeredHTTP::TransportFailure& failure) {
            return std::string("error: ") + failure.what();
        }
    }

    static test::HTTPSStub* stub_;
};

test::HTTPSStub* HttpLimits::stub_ = nullptr;

TEST_F(HttpLimits, KeepsNoMoreThanTheRequestAllows) {
    struct Row {
        const char* path;
        std::size_t maxBodyBytes;
        bool discard;
        std::string expected;
    };
    // An answer of exactly the limit passes: /big/1 is 1 * 1024 * 1024 = 1048576 bytes against a
    // limit of 1 MiB. The /big/1024 row keeps the request's default limit, which the expected text
    // gives as 16 MiB. The discarding row succeeds with a limit of 0 and an empty body, so a
    // discarded body is not held against the limit.
    const Row rows[] = {
        {"/big/1", MiB, false, "200 1048576"},
        {"/big/2", MiB, false, "error: The answer is larger than 1 MiB; it was not read."},
        {"/big/1024", LedgeredHTTP::Request().maxBodyBytes, false,
         "error: The answer is larger than 16 MiB; it was not read."},
        {"/big/256", 0, true, "200 0"},
        // libcurl's own cap on header fields.
        {"/headers/2000", MiB, false, "error: Too large response headers"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::string outcome;
        const std::size_t growth =
            test::peakGrowthDuring([&] { outcome = fetch(row.path, row.maxBodyBytes, row.discard); });
        // Only the start is compared, so further text after the expected message does not matter.
        EXPECT_EQ(outcome.substr(0, row.expected.size()), row.expected) << outcome;
        // 64 MiB leaves room above the 16 MiB default, yet holding all of /big/256 or /big/1024
        // would exceed it.
        EXPECT_LT(growth, 64 * MiB);
    }
}

} // namespace
} // namespace tolvex
