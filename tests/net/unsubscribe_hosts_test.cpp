/*
 * Checks which unsubscribe addresses may be contacted and what is then sent, recorded and
 * reported. Two tests put the host and address rules through tables of spellings. The others share
 * a fixture that runs OneClickUnsubscriber against a local site stub, with a resolver answering
 * from a map, and turns the outcome into a text to compare. They then look at the requests the
 * stub saw and the rows in the store to show what left the client.
 */
#include "net/network_ledger.h"
#include "net/http/one_click_unsubscriber.h"
#include "net/http/public_host_rule.h"
#include "net/site_stub.h"
#include "net/task_runner.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvex {
namespace {

// Compared for equality with the text of the failure, so a change of wording there must be made
// here too.
const char* const needsHttps = "One-click unsubscribe needs an https address.";
const char* const privateNetwork = "This unsubscribe address points at a private network.";

TEST(UnsubscribeHostRule, RefusesThisComputerAndPrivateNetworksHoweverWritten) {
    const char* const refused[] = {
        "",
        "localhost",
        "LocalHost",
        "mail.localhost",
        "printer.local",
        "build.internal",
        "[::1]",
        "[2001:db8::1]",
        "[::ffff:8.8.8.8]",
        "intranet",
        "intranet.",
        "0.0.0.0",
        "10.1.2.3",
        "127.0.0.1",
        "127.0.0.1.",
        "[127.0.0.1]",
        "169.254.1.1",
        "172.16.0.1",
        "172.31.255.255",
        "192.168.1.1",
        "224.0.0.1",
        "255.255.255.255",
        "010.1.2.3",
        // Read by the connecting side as this computer or a private network.
        "0177.0.0.1",
        "0x7f.0.0.1",
        "0X7F.0.0.1",
        "127.1",
        "127.0.1",
        "2130706433",
        "0x7f000001",
        "017700000001",
        "012.1.1.1",
        "0xa.0.0.1",
        "192.0xa8.1.1",
        "%31%32%37.0.0.1",
        "1.2.3.4.5",
        "0x7f.1",
    };
    for (const char* host : refused) {
        EXPECT_FALSE(OneClickUnsubscriber::isPublicHost(host)) << host;
    }
    const char* const allowed[] = {
        "169.253.0.1", "172.15.0.1",       "172.32.0.1",        "192.169.0.1", "223.255.255.255",
        "8.8.8.8",     "list.example.com", "LIST.Example.COM.", "1.2.3.x",     "news.local.example.com",
        "0x8.8.8.8",
    };
    for (const char* host : allowed) {
        EXPECT_TRUE(OneClickUnsubscriber::isPublicHost(host)) << host;
    }
}

TEST(UnsubscribeHostRule, JudgesResolvedAddresses) {
    for (const char* address : {"127.0.0.1",
                                "127.8.9.10",
                                "10.0.0.5",
                                "172.20.1.1",
                                "192.168.0.10",
                                "169.254.169.254",
                                "0.0.0.0",
                                "239.1.1.1",
                                "::",
                                "::1",
                                "fe80::1",
                                "fec0::1",
                                "fd12:3456::1",
                                "fc00::1",
                                "ff02::1",
                                "::ffff:127.0.0.1",
                                "::ffff:10.0.0.1",
                                "::10.0.0.1",
                                "not an address",
                                ""}) {
        EXPECT_FALSE(PublicHostRule::isPublicAddress(address)) << address;
    }
    for (const char* address :
         {"93.184.216.34", "8.8.4.4", "203.0.113.10", "2606:4700::1111", "::ffff:8.8.8.8"}) {
        EXPECT_TRUE(PublicHostRule::isPublicAddress(address)) << address;
    }
}

// One stub serves the whole suite, so its request log is cleared before each test, while the
// store, ledger and address map are new each time. folder_ is declared before store_ and so
// outlives the fixture's hold on the database inside it.
class UnsubscribeAgainstList : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site_ = new test::SiteStub({"list.example.com", "other.example.com"}); }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }

    void SetUp() override {
        site_->clearRequests();
        store_ = std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), MailStore::generateKey());
        ledger_ = std::make_shared<NetworkLedger>(store_);
        // These addresses have to pass isPublicAddress, or each request would be refused before it
        // reached the stub.
        addresses_ = {{"list.example.com", {"203.0.113.10"}}, {"other.example.com", {"203.0.113.11"}}};
    }

    // The error text, or "" on success.
    std::string unsubscribe(const std::string& url) {
        auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
        configuration->trustAnchorFile = site_->certificate();
        configuration->connectTo = {site_->connectTo("list.example.com"),
                                    site_->connectTo("other.example.com")};
        // Stands in for DNS: it notes each name asked for and gives an unknown name no addresses.
        // The lock guards the map and the list in case the lookup runs on another thread.
        auto resolve = [this](const std::string& host) {
            const std::lock_guard lock(mutex_);
            asked_.push_back(host);
            const auto found = addresses_.find(host);
            return found == addresses_.end() ? std::vector<std::string>{} : found->second;
        };
        const OneClickUnsubscriber unsubscriber(ledger_, configuration, resolve);
        // runTask rethrows on this thread what the task threw. The prefix on other exceptions
        // keeps them from passing for an expected refusal.
        try {
            test::runTask(unsubscriber.unsubscribe(url, "account-7"));
            return "";
        } catch (const OneClickUnsubscriber::Failed& failed) {
            return failed.description();
        } catch (const std::exception& error) {
            return std::string("other error: ") + error.what();
        }
    }

    static test::SiteStub* site_;
    test::TempDir folder_;
    std::shared_ptr<MailStore> store_;
    std::shared_ptr<NetworkLedger> ledger_;
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> addresses_;
    std::vector<std::string> asked_;
};

test::SiteStub* UnsubscribeAgainstList::site_ = nullptr;

TEST_F(UnsubscribeAgainstList, PostsExactlyTheOneClickBodyAfterTheLedgerRow) {
    site_->setAnswers({{"/u/42", {200, "You are unsubscribed."}}});
    // Scheme and host are in mixed case on purpose: the lookup and the ledger row below must both
    // show the host in lower case.
    EXPECT_EQ(unsubscribe("HTTPS://List.Example.COM/u/42?list=news"), "");

    const auto requests = site_->requests();
    ASSERT_EQ(requests.size(), 1u);
    const nlohmann::json request = nlohmann::json::parse(requests[0]);
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/u/42?list=news");
    EXPECT_EQ(request["body"], "List-Unsubscribe=One-Click");
    EXPECT_EQ(request["headers"]["Content-Type"], "application/x-www-form-urlencoded");
    // "List-Unsubscribe" is 16 characters, "=" is 1 and "One-Click" is 9, which makes 26.
    EXPECT_EQ(request["headers"]["Content-Length"], "26");
    EXPECT_FALSE(request["headers"].contains("Cookie"));
    EXPECT_EQ(asked_, std::vector<std::string>{"list.example.com"});

    const std::vector<NetworkEvent> rows = store_->fetchNetworkEvents(10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].kind, "unsubscribe");
    EXPECT_EQ(rows[0].host, "list.example.com");
    // The URL names no port, so the row holds the https default, not the port the stub listens on.
    EXPECT_EQ(rows[0].port, 443);
    EXPECT_TRUE(rows[0].encrypted);
    EXPECT_EQ(rows[0].accountID, "account-7");
    EXPECT_EQ(rows[0].detail, "One-click unsubscribe (RFC 8058)");
}

TEST_F(UnsubscribeAgainstList, JudgesTheListsAnswerByItsStatus) {
    const struct {
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string text;
    } cases[] = {
        {200, {}, ""},
        {202, {}, ""},
        {204, {}, ""},
        {404, {}, "The list answered with status 404."},
        {500, {}, "The list answered with status 500."},
        {302, {{"Location", "https://other.example.com/done"}}, "The list answered with status 302."},
    };
    for (const auto& item : cases) {
        // /done would answer 200, so a client that followed the redirect would report success and
        // fail the 302 case.
        site_->setAnswers({{"/u", {item.status, "", item.headers}}, {"/done", {200, "followed"}}});
        EXPECT_EQ(unsubscribe("https://list.example.com/u"), item.text) << item.status;
    }
    // The redirect to another host was not followed.
    for (const std::string& line : site_->requests()) {
        EXPECT_EQ(nlohmann::json::parse(line)["path"], "/u");
    }
}

TEST_F(UnsubscribeAgainstList, RefusesBadAddressesBeforeAnythingIsRecordedOrSent) {
    addresses_["rebound.example.com"] = {"127.0.0.1"};
    addresses_["mixed.example.com"] = {"203.0.113.12", "10.0.0.7"};
    addresses_["mapped.example.com"] = {"::ffff:192.168.1.1"};
    const struct {
        std::string url;
        std::string text;
    } cases[] = {
        {"http://list.example.com/u", needsHttps},
        {"ftp://list.example.com/u", needsHttps},
        {"mailto:leave@list.example.com", needsHttps},
        {"list.example.com/u", needsHttps},
        {"https://", needsHttps},
        {"https://localhost/u", privateNetwork},
        {"https://0177.0.0.1/u", privateNetwork},
        {"https://0x7f.0.0.1/u", privateNetwork},
        {"https://127.1/u", privateNetwork},
        {"https://[::1]/u", privateNetwork},
        {"https://192.168.1.1:8443/u", privateNetwork},
        {"https://intranet/u", privateNetwork},
        // Public names whose addresses are not public.
        {"https://rebound.example.com/u", privateNetwork},
        {"https://mixed.example.com/u", privateNetwork},
        {"https://mapped.example.com/u", privateNetwork},
    };
    site_->setAnswers({{"/u", {200, ""}}});
    for (const auto& item : cases) {
        EXPECT_EQ(unsubscribe(item.url), item.text) << item.url;
    }
    // Checked once after the loop, so a single request or ledger row from any of the cases fails
    // the test.
    EXPECT_TRUE(site_->requests().empty());
    EXPECT_TRUE(store_->fetchNetworkEvents(10).empty());
}

} // namespace
} // namespace tolvex
