/*
 * Follows a brand logo lookup from the sender's domain through its TXT records to the HTTPS
 * request for the certificate, using a local dnsmasq and a local web site. The fixture's fetch()
 * builds a fetcher whose DNS queries go to dnsmasq and whose connections are steered to the site,
 * while the ledger writes a row for each step into a store. Every fetch here ends without a logo,
 * so the tests tell the cases apart by the ledger rows and by the paths the site was asked for.
 * The two servers are shared by the suite; the store is new for each test and the site's request
 * log is cleared before it.
 */
#include "net/dns/brand_logo_fetcher.h"
#include "net/dns/dns_text.h"
#include "net/dnsmasq_server.h"
#include "net/network_ledger.h"
#include "net/site_stub.h"
#include "net/task_runner.h"
#include "store/mail_store.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvex {
namespace {

using Strings = std::vector<std::string>;

const std::string certificateAddress = "https://bimi.example.com/cert.pem";

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// TXT data is a run of strings, each led by a length byte: 07 takes "v=BIMI1", 03 takes "; a", and
// the parts are joined with nothing between. In the truncated case the length says 9 but five
// bytes remain, so that part is dropped and "ok" is kept.
TEST(BrandLogoDnsRecords, JoinsTheCharacterStringsOfOneRecord) {
    // The case with a zero byte passes its length of 4, as the string would otherwise end at that
    // byte. The literals with "a" and "b" are split because a hex escape would take those letters
    // as further digits.
    const struct {
        std::string data;
        std::string joined;
    } cases[] = {
        {std::string("\x07v=BIMI1") + "\x03; a", "v=BIMI1; a"},
        {std::string("\x02ok") + "\x09trunc", "ok"}, // the last length runs past the end
        {std::string("\x00\x02hi", 4), "hi"},
        {"\x03"
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"}, // invalid UTF-8 becomes U+FFFD
        {"\x02\xC3\xA9", "\xC3\xA9"},
        {"", ""},
    };
    for (const auto& [data, joined] : cases) {
        EXPECT_EQ(DNSText::joinCharacterStrings(bytes(data)), joined);
    }
}

// Names are put in lower case, a final dot is dropped, and at most two leading labels are removed
// in turn. From a.b.mail.example.com the list thus stops at mail.example.com and never reaches
// example.com.
TEST(BrandLogoDnsRecords, NamesTheDomainAndUpToTwoParents) {
    EXPECT_EQ(BrandLogoFetcher::candidateDomains("a.b.mail.Example.COM"),
              (Strings{"a.b.mail.example.com", "b.mail.example.com", "mail.example.com"}));
    // Parents are formed by counting labels alone, so co.uk is a candidate like any other name
    // with two labels.
    EXPECT_EQ(BrandLogoFetcher::candidateDomains("news.example.co.uk"),
              (Strings{"news.example.co.uk", "example.co.uk", "co.uk"}));
    EXPECT_EQ(BrandLogoFetcher::candidateDomains("mail.example.com."),
              (Strings{"mail.example.com", "example.com"}));
    EXPECT_EQ(BrandLogoFetcher::candidateDomains("example.com"), Strings{"example.com"});
    // A name of one label gives no candidates, which is also why "com" is missing from the list
    // for example.com.
    EXPECT_TRUE(BrandLogoFetcher::candidateDomains("localhost").empty());
    EXPECT_TRUE(BrandLogoFetcher::candidateDomains("").empty());
}

// Fixture for the tests that need live servers. Its static members last for the suite, the others
// for one test.
class BrandLogoDnsLookup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Each name serves one scenario, so a new record under an existing name can change another
        // test. The private case writes its loopback address with a hexadecimal first part, 0x7f
        // for 127, while the rebound case uses an ordinary host name that only resolves to a
        // private address.
        dns_ = new test::DnsmasqServer({
            {"default._bimi.split.example", {"v=BIMI1; a=https://bimi.exa", "mple.com/cert.pem"}},
            {"default._bimi.two.example", {"first record"}},
            {"default._bimi.two.example", {"second record"}},
            // Malformed at the sender's own domain, usable at its parent.
            {"default._bimi.mail.parent.example", {"v=BIMI2; a=" + certificateAddress}},
            {"default._bimi.mail.parent.example", {"v=BIMI1; a=http://bimi.example.com/cert.pem"}},
            {"default._bimi.parent.example", {"v=BIMI1; l=; a=", "https://bimi.example.com/parent.pem"}},
            // Usable at the sender's own domain (and at its parent, which must not be asked).
            {"default._bimi.own.parent2.example", {"v=BIMI1; a=https://bimi.example.com/own.pem"}},
            {"default._bimi.parent2.example", {"v=BIMI1; a=https://bimi.example.com/parent2.pem"}},
            {"default._bimi.redirect.example", {"v=BIMI1; a=https://bimi.example.com/moved.pem"}},
            {"default._bimi.private.example", {"v=BIMI1; a=https://0x7f.0.0.1/cert.pem"}},
            {"default._bimi.rebound.example", {"v=BIMI1; a=https://rebound.example.com/cert.pem"}},
        });
        site_ = new test::SiteStub({"bimi.example.com", "rebound.example.com"});
    }
    // Deleting a null pointer does nothing, so this also works when one of the servers failed to
    // start.
    static void TearDownTestSuite() {
        delete dns_;
        delete site_;
        dns_ = nullptr;
        site_ = nullptr;
    }

    void SetUp() override {
        site_->clearRequests();
        // Only /own.pem is answered with 200. The target of the redirect, /parent2.pem, is listed
        // too, so a followed redirect would show up as a second path.
        site_->setAnswers(
            {{"/parent.pem", {404, "none"}},
             {"/own.pem",
              {200, "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n"}},
             {"/parent2.pem", {404, "none"}},
             {"/moved.pem", {302, "", {{"Location", "https://bimi.example.com/parent2.pem"}}}},
             {"/cert.pem", {404, "none"}}});
        // A new database for each test makes the row counts start at zero.
        store_ = std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), MailStore::generateKey());
        ledger_ = std::make_shared<NetworkLedger>(store_);
    }

    static DNSText::Options options() {
        DNSText::Options options;
        options.servers = {dns_->server()};
        return options;
    }

    static Strings lookUp(const std::string& name) {
        return test::runTask(DNSText::records(name, options()));
    }

    // Trusting the site's certificate lets TLS succeed, and connectTo leads both host names to the
    // site while the URLs and the ledger keep the real name and port 443. The rebound host is
    // routed as well, so a request that got past the address check would appear in paths().
    BrandLogoFetcher fetcher() const {
        auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
        configuration->trustAnchorFile = site_->certificate();
        configuration->connectTo = {site_->connectTo("bimi.example.com"),
                                    site_->connectTo("rebound.example.com")};
        LedgeredHTTP http(ledger_, configuration, std::chrono::seconds(15));
        BrandLogoFetcher::Resolve resolve = [](std::string name) {
            return DNSText::records(name, options());
        };
        PublicHostSender::AddressResolver addresses = [](const std::string& host) {
            return host == "rebound.example.com" ? Strings{"10.0.0.8"} : Strings{"203.0.113.20"};
        };
        return BrandLogoFetcher(ledger_, http, resolve, addresses);
    }

    std::optional<std::vector<std::uint8_t>> fetch(const std::string& domain) const {
        // The fetcher is a named local so that it outlives the task, which runs to its end before
        // this function returns.
        const BrandLogoFetcher logos = fetcher();
        return test::runTask(logos.fetch(domain, std::chrono::system_clock::now()));
    }

    // The ledger rows as "kind host port security detail", sorted.
    Strings rows() const {
        Strings lines;
        for (const NetworkEvent& row : store_->fetchNetworkEvents(100)) {
            // A row without a port would show as -1.
            lines.push_back(row.kind + " " + row.host + " " + std::to_string(row.port.value_or(-1)) + " " +
                            (row.encrypted ? "tls " : "plain ") + row.detail);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    static Strings paths() {
        Strings seen;
        for (const std::string& line : site_->requests()) {
            // Each logged request is a JSON object on its own line; the order of arrival is kept,
            // so tests can check which path came first.
            seen.push_back(nlohmann::json::parse(line)["path"]);
        }
        return seen;
    }

    static test::DnsmasqServer* dns_;
    static test::SiteStub* site_;
    test::TempDir folder_;
    std::shared_ptr<MailStore> store_;
    std::shared_ptr<NetworkLedger> ledger_;
};

test::DnsmasqServer* BrandLogoDnsLookup::dns_ = nullptr;
test::SiteStub* BrandLogoDnsLookup::site_ = nullptr;

TEST_F(BrandLogoDnsLookup, AsksTheServerForTxtRecords) {
    EXPECT_EQ(lookUp("default._bimi.split.example"), Strings{"v=BIMI1; a=" + certificateAddress});
    Strings two = lookUp("default._bimi.two.example");
    // DNS promises no order among several records of one name, so they are sorted before
    // comparing.
    std::sort(two.begin(), two.end());
    EXPECT_EQ(two, (Strings{"first record", "second record"}));
    EXPECT_TRUE(lookUp("default._bimi.missing.example").empty());
}

TEST_F(BrandLogoDnsLookup, GivesNothingWithinTheDeadlineWhenNoServerAnswers) {
    DNSText::Options silent;
    // The port was free a moment ago, so nothing is expected to answer there. The name itself
    // exists in the suite's dnsmasq, so an empty result also shows that no other server was asked.
    silent.servers = {"127.0.0.1:" + std::to_string(test::freeLoopbackPort())};
    silent.deadline = std::chrono::milliseconds(700);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(DNSText::lookUp("default._bimi.split.example", silent).empty());
    // Sooner than the usual 6-second deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5500));
}

TEST_F(BrandLogoDnsLookup, AMissingRecordGivesNothingAfterAskingEachCandidate) {
    // The capitals and the final dot must be gone from the ledger rows.
    EXPECT_EQ(fetch("News.Mail.Missing.Example."), std::nullopt);
    EXPECT_EQ(
        rows(),
        (Strings{
            "logo dns 53 plain Logo record of mail.missing.example, asked through this computer's DNS",
            "logo dns 53 plain Logo record of missing.example, asked through this computer's DNS",
            "logo dns 53 plain Logo record of news.mail.missing.example, asked through this computer's DNS",
        }));
    EXPECT_TRUE(paths().empty());

    EXPECT_EQ(fetch("localhost"), std::nullopt);
    // Still the three rows from before: localhost has no candidates, so nothing is asked or
    // logged.
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(BrandLogoDnsLookup, AMalformedRecordIsPassedOverForTheParentsJoinedRecord) {
    // Both records at mail.parent.example are unusable, one for its version BIMI2 and one for its
    // http address. The parent's record comes in two strings and gives a URL only once they are
    // joined.
    EXPECT_EQ(fetch("mail.parent.example"), std::nullopt);
    EXPECT_EQ(paths(), Strings{"/parent.pem"});
    // The certificate request is logged although the site answers it with 404.
    EXPECT_EQ(rows(),
              (Strings{
                  "logo bimi.example.com 443 tls Mark certificate of parent.example",
                  "logo dns 53 plain Logo record of mail.parent.example, asked through this computer's DNS",
                  "logo dns 53 plain Logo record of parent.example, asked through this computer's DNS",
              }));
}

TEST_F(BrandLogoDnsLookup, TheFirstUsableRecordDecidesAlone) {
    // A certificate that fails its checks: nothing, and the parent is not asked.
    EXPECT_EQ(fetch("own.parent2.example"), std::nullopt);
    EXPECT_EQ(paths(), Strings{"/own.pem"});
    // One DNS row and one certificate row; asking parent2.example would have added a third.
    EXPECT_EQ(rows().size(), 2u);

    // A redirect is not followed.
    site_->clearRequests();
    EXPECT_EQ(fetch("redirect.example"), std::nullopt);
    // Only the paths are checked, as the ledger still holds the rows of the first fetch.
    EXPECT_EQ(paths(), Strings{"/moved.pem"});
}

TEST_F(BrandLogoDnsLookup, CertificatesOnPrivateAddressesAreNotFetched) {
    EXPECT_EQ(fetch("private.example"), std::nullopt);
    EXPECT_EQ(fetch("rebound.example"), std::nullopt);
    EXPECT_TRUE(paths().empty());
    // With only DNS rows present, the address was refused before any certificate request was
    // logged.
    for (const std::string& row : rows()) {
        EXPECT_TRUE(row.starts_with("logo dns 53 plain ")) << row;
    }
}

} // namespace
} // namespace tolvex
