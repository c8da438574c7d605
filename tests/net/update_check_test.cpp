/*
 * Tests the update check at two levels. Version comparison, the building of URLs from a host and
 * the strict reading of the release list are called directly, without a network. The whole check
 * then runs against a stub site that is shared by the suite, while the mail store and its ledger
 * are new for every test. Such a test sets the stub's answer, runs the check to its end and then
 * reads back both the stub's requests and the store's rows, so it sees what was sent as well as
 * what was returned.
 */
#include "net/network_ledger.h"
#include "net/site_stub.h"
#include "net/task_runner.h"
#include "net/http/update_checker.h"
#include "store/mail_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <variant>

namespace tolvex {
namespace {

// 64 lower-case hexadecimal digits, a form the release parser accepts; the same length in upper
// case is refused below.
const std::string digest(64, 'a');
const char* const notAList = "The site's answer is not a release list.";

nlohmann::json release(const std::string& version, const std::string& file,
                       const std::string& sha256 = digest) {
    return {{"version", version}, {"file", file}, {"sha256", sha256}};
}

std::string releases(const nlohmann::json& entries) {
    // The inner braces hold a string and a value, so the JSON library builds an object with one
    // key, not an array. An empty list must be passed as an explicit array, since empty braces
    // would not say which kind is meant.
    return nlohmann::json{{"releases", entries}}.dump();
}

TEST(UpdateCheckVersions, ComparesNumberByNumber) {
    const struct {
        std::string a;
        std::string b;
        int expected;
    } cases[] = {
        {"1.10", "1.9", 1},    {"1.9", "1.10", -1},    {"1.2", "1.2.0", 0}, {"1.2.0", "1.2", 0},
        {"2", "1.9.9.9", 1},   {"1.0", "1.0.1", -1},   {"1..2", "1.2", 0},  {"1.beta", "1.0", 0},
        {"1.2.3", "1.2.3", 0}, {"0.9.12", "0.9.2", 1}, {"", "0", 0},        {"3.1", "3.1.0.1", -1},
    };
    // Missing parts count as zero, so 1.2 equals 1.2.0. Empty parts are dropped, not read as zero:
    // "1..2" equals 1.2, whereas 1.0.2 would be lower. A part without digits adds nothing, so
    // "1.beta" equals 1.0.
    for (const auto& [a, b, expected] : cases) {
        EXPECT_EQ(UpdateChecker::compareVersions(a, b), expected) << a << " vs " << b;
    }
}

TEST(UpdateCheckSite, UsesTheHostTrimmedAndInLowerCaseOrNone) {
    EXPECT_EQ(UpdateChecker(" \tUpdates.Example.COM\t ", nullptr, nullptr).releasesURL(),
              "https://updates.example.com/releases.json");
    EXPECT_EQ(UpdateChecker("updates.example.com", nullptr, nullptr).downloadPageURL(),
              "https://updates.example.com/download");
    // A host must be a plain ASCII name with a dot in it: blank text, a single label, a port, a
    // path, an inner space, a user part and an address in brackets all give no URL. The literal
    // with the umlaut is split because the "c" that follows would otherwise be read as part of the
    // hexadecimal escape.
    for (const std::string host :
         {"", "   ", "localhost", "example.com:8443", "example.com/x", "exa mple.com",
          "b\xC3\xBC"
          "cher.example",
          "user@example.com", "[::1]"}) {
        EXPECT_EQ(UpdateChecker(host, nullptr, nullptr).releasesURL(), std::nullopt) << host;
    }
}

TEST(UpdateCheckReleases, ChecksEveryEntryStrictly) {
    // The five faulty entries all carry versions above 9, so accepting even one of them would
    // change the result from 1.5 to that entry.
    const nlohmann::json entries = {
        release("9.0", "TolvexMail-9.0.zip"),                       // wrong ending
        release("9.1", "TolvexMail-9.1.dmg", std::string(64, 'A')), // upper-case digest
        release("9.2.0.0.1", "TolvexMail-9.2.dmg"),                 // five parts
        release("9.3", "TolvexMail-9.dmg"),                         // file name with one number
        {{"version", 9.4}, {"file", "TolvexMail-9.4.dmg"}, {"sha256", digest}},
        release("1.5", "TolvexMail-1.5.dmg"),
    };
    EXPECT_EQ(UpdateChecker::parseReleases(releases(entries), "1.5"), UpdateResult::upToDate());
    // With 1.4 running, the one good entry is offered. This shows that faulty neighbours are
    // skipped one by one and do not void the whole list.
    EXPECT_EQ(UpdateChecker::parseReleases(releases(entries), "1.4").release->version, "1.5");
    EXPECT_EQ(UpdateChecker::parseReleases(releases(nlohmann::json::array()), "1.0"),
              UpdateResult::upToDate());

    // Optional fields fall back to empty text and are cut to their lengths; other keys are ignored.
    nlohmann::json full = release("2.0", "TolvexMail-2.0.1.dmg");
    // A number where text is expected: in an optional field this gives empty text and the entry
    // stays, while a number as the version above costs the entry.
    full["build"] = 42;
    full["date"] = "2024-05-01T10:20:30+02:00";
    full["minimumSystem"] = "Debian 12 bookworm or later";
    full["notes"] = "ignored";
    const UpdateResult offered = UpdateChecker::parseReleases(
        nlohmann::json{{"releases", {full}}, {"channel", "stable"}}.dump(), "1.9");
    // The date keeps its first 10 characters and the system text its first 12, which ends inside
    // "bookworm". The file name may carry another version (2.0.1) than the entry itself (2.0).
    const AppRelease expected{"2.0", "", "TolvexMail-2.0.1.dmg", digest, "2024-05-01", "Debian 12 bo"};
    EXPECT_EQ(offered, UpdateResult::available(expected));

    // Here the shape of the answer is wrong, so the whole list fails. An entry that is not an
    // object, such as 1, belongs here too, unlike an object with faulty fields, which is only
    // skipped.
    for (const std::string body : {"[]", "{}", "{\"versions\": []}", "{\"releases\": {}}",
                                   "{\"releases\": [1]}", "<html><body>Maintenance</body></html>", ""}) {
        try {
            UpdateChecker::parseReleases(body, "1.0");
            ADD_FAILURE() << body;
        } catch (const UpdateChecker::Failed& failed) {
            EXPECT_EQ(failed.description(), notAList) << body;
        }
    }
}

// Runs the complete check against the stub; requests are judged through site_ and ledger rows
// through store_.
class UpdateCheckAgainstSite : public ::testing::Test {
protected:
    // One stub serves the whole suite, so whatever it remembers must be reset in SetUp.
    static void SetUpTestSuite() { site_ = new test::SiteStub({"updates.example.com"}); }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }

    void SetUp() override {
        // The stub outlives the single test; without this the request counts would include those
        // of earlier tests.
        site_->clearRequests();
        // A new file with a new key for every test, so the ledger starts without rows.
        store_ = std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), MailStore::generateKey());
        ledger_ = std::make_shared<NetworkLedger>(store_);
    }

    UpdateChecker checker(const std::string& host = "updates.example.com") const {
        auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
        configuration->trustAnchorFile = site_->certificate();
        // Leads connections for this name to the stub, whose certificate is set as the trust
        // anchor, so the checker can use its normal https URL.
        configuration->connectTo = {site_->connectTo("updates.example.com")};
        return UpdateChecker(host, ledger_, configuration);
    }

    // The result, or the text of the error.
    std::variant<UpdateResult, std::string> check(const std::string& running,
                                                  const std::string& host = "updates.example.com") const {
        // Only UpdateChecker::Failed becomes text. Another exception leaves this function and
        // fails the test, so an unexpected kind of error cannot pass as a reported one.
        const UpdateChecker updates = checker(host);
        try {
            return test::runTask(updates.check(running));
        } catch (const UpdateChecker::Failed& failed) {
            return failed.description();
        }
    }

    void answer(int status, const std::string& body,
                std::vector<std::pair<std::string, std::string>> headers = {}) const {
        // Covers the release path alone. The answer stays in place for later checks, so one call
        // can serve several of them.
        site_->setAnswers({{"/releases.json", {status, body, std::move(headers)}}});
    }

    static test::SiteStub* site_;
    test::TempDir folder_;
    std::shared_ptr<MailStore> store_;
    std::shared_ptr<NetworkLedger> ledger_;
};

// A static data member that is only declared in the class needs this one definition.
test::SiteStub* UpdateCheckAgainstSite::site_ = nullptr;

TEST_F(UpdateCheckAgainstSite, OffersTheNewestReleaseAndWritesTheLedgerFirst) {
    answer(200, releases({release("1.9", "TolvexMail-1.9.dmg"), release("1.10", "TolvexMail-1.10.dmg"),
                          release("1.10.0", "TolvexMail-1.10.0.dmg"), release("1.2", "TolvexMail-1.2.dmg")}));
    // Of the four entries, 1.10 and 1.10.0 are above 1.9.5. Compared as text or as decimals, 1.10
    // would be below 1.9 and nothing would be offered.
    const auto result = check("1.9.5");
    ASSERT_TRUE(std::holds_alternative<UpdateResult>(result));
    const UpdateResult& offered = std::get<UpdateResult>(result);
    ASSERT_EQ(offered.kind, UpdateResult::Kind::available);
    // 1.10 and 1.10.0 are equal: the first of them is offered.
    EXPECT_EQ(offered.release->file, "TolvexMail-1.10.dmg");

    EXPECT_EQ(std::get<UpdateResult>(check("1.10")), UpdateResult::upToDate());
    EXPECT_EQ(std::get<UpdateResult>(check("2.0")), UpdateResult::upToDate());

    const auto requests = site_->requests();
    // Stops the test here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 3u);
    const nlohmann::json first = nlohmann::json::parse(requests[0]);
    EXPECT_EQ(first["method"], "GET");
    EXPECT_EQ(first["path"], "/releases.json");
    EXPECT_EQ(first["headers"]["User-Agent"], "Tolvex Mail");
    EXPECT_EQ(first["headers"]["Accept"], "application/json");
    EXPECT_EQ(first["headers"]["Accept-Language"], "en");

    const std::vector<NetworkEvent> rows = store_->fetchNetworkEvents(10);
    // One row for each of the three checks, including the two that found nothing newer.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].kind, "update");
    EXPECT_EQ(rows[0].host, "updates.example.com");
    EXPECT_EQ(rows[0].port, 443);
    EXPECT_TRUE(rows[0].encrypted);
    EXPECT_EQ(rows[0].accountID, std::nullopt);
    EXPECT_EQ(rows[0].detail, "Check for updates (you asked): the list of published versions");
}

TEST_F(UpdateCheckAgainstSite, ReportsEachFailureWithItsText) {
    // The list is valid JSON and white space may follow it, so the refusal comes from the size
    // alone: 15 characters plus 1,000,001 spaces is just over a million.
    const std::string tooLong = releases(nlohmann::json::array()) + std::string(1000001, ' ');
    const struct {
        int status;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string text;
    } cases[] = {
        {404, "not here", {}, "The site answered with status 404."},
        {500, releases({release("9.0", "TolvexMail-9.0.dmg")}), {}, "The site answered with status 500."},
        {302,
         "moved",
         {{"Location", "https://updates.example.com/elsewhere.json"}},
         "The site answered with status 302."},
        {200, "<html><body><h1>It works</h1></body></html>", {{"Content-Type", "text/html"}}, notAList},
        {200, "[{\"version\": \"9.0\"}]", {}, notAList},
        {200, tooLong, {}, notAList},
    };
    for (const auto& item : cases) {
        answer(item.status, item.body, item.headers);
        const auto result = check("1.0");
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << item.text;
        EXPECT_EQ(std::get<std::string>(result), item.text);
    }
    // The redirect was not followed.
    for (const std::string& line : site_->requests()) {
        EXPECT_EQ(nlohmann::json::parse(line)["path"], "/releases.json");
    }
}

TEST_F(UpdateCheckAgainstSite, AnUnusableHostGivesItsTextAndNoLedgerRow) {
    // A newer release is ready, so a check that did get through would return a result instead of
    // the text.
    answer(200, releases({release("9.0", "TolvexMail-9.0.dmg")}));
    for (const std::string host :
         {"", "updates", "updates.example.com:443", "updates.example.com/x", "\xC3\xBCpdates.example.com"}) {
        EXPECT_EQ(std::get<std::string>(check("1.0", host)), "This build has no update address.") << host;
    }
    // No row and no request together show that the host is refused before the ledger or the
    // network is touched.
    EXPECT_TRUE(store_->fetchNetworkEvents(10).empty());
    EXPECT_TRUE(site_->requests().empty());
}

} // namespace
} // namespace tolvex
