// The update check the user asks for, against a release feed on 127.0.0.1, and its notice.
#include "app/model_fixture.h"
#include "app/recording_desktop.h"
#include "net/site_stub.h"
#include "store/mail_store.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace tolvex::test {
namespace {

// Drives the update check through a whole AppModel while a local HTTPS stub plays the release
// site. Each test builds a model from a map of build values, scripts the stub's answer to
// /releases.json where a check is to run, calls checkForUpdates() and turns the event loop until
// the checking flag falls. The results are read from the update notice, the network events in the
// store, the stub's request log and the recording desktop. The stub is shared by the whole suite,
// so its log is cleared before each test.
const std::string site = "updates.example.com";

// Builds the feed from (version, minimum system) pairs and keeps their order, so a test can put
// the newest release anywhere in the list.
std::string feed(const std::vector<std::pair<std::string, std::string>>& releases) {
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& [version, minimumSystem] : releases) {
        nlohmann::json entry = {{"version", version},
                                {"file", "TolvexMail-" + version + ".dmg"},
                                {"sha256", std::string(64, 'a')}};
        // An empty minimum leaves the key out altogether, which is how a release without a
        // requirement looks to the reader of the feed.
        if (!minimumSystem.empty()) {
            entry["minimumSystem"] = minimumSystem;
        }
        entries.push_back(entry);
    }
    return nlohmann::json{{"releases", entries}}.dump();
}

class ModelUpdate : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site_ = new SiteStub({site}); }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }

    // Clears only the request log; an answer set by an earlier test is not reset here, so a test
    // that runs a check sets its own.
    void SetUp() override { site_->clearRequests(); }

    // Takes the environment of a model the fixture made, replaces the build values, HTTP settings
    // and desktop, and makes a second model from it. The store is opened before returning because
    // events() reads from it.
    std::shared_ptr<AppModel> makeModel(std::map<std::string, std::string> build) {
        AppModel::Environment environment = fixture_.makeModel()->environment();
        // The map is captured by copy, since the callable is kept in the environment after the
        // parameter is gone. A key that is absent gives nullopt, which differs from a key with an
        // empty value.
        environment.buildValue = [build](const std::string& key) -> std::optional<std::string> {
            const auto found = build.find(key);
            return found == build.end() ? std::nullopt : std::optional(found->second);
        };
        environment.httpConfiguration = [] {
            auto configuration = std::make_shared<LedgeredHTTP::Configuration>();
            // The model asks for the site by its public name over HTTPS: connectTo leads that name
            // to the stub, and the stub's certificate is the trust anchor that lets the handshake
            // succeed.
            configuration->trustAnchorFile = site_->certificate();
            configuration->connectTo = {site_->connectTo(site)};
            return configuration;
        };
        // Shared with the fixture, so a test can read what the model opened.
        environment.desktop = desktop_;
        const auto model = AppModel::make(environment);
        runToEnd(fixture_.loop, AppModel::openStore(model));
        return model;
    }

    void answer(int status, const std::string& body) const {
        site_->setAnswers({{"/releases.json", {status, body}}});
    }

    // Runs the loop until the check has ended.
    void finish(AppModel& model) {
        // The flag must already be up when this is called; while it is down the condition holds at
        // once and nothing is waited for.
        fixture_.loop.runUntil([&] { return !model.checkingForUpdates.get(); });
    }

    std::vector<NetworkEvent> events(AppModel& model, const std::string& kind) const {
        std::vector<NetworkEvent> found;
        for (const NetworkEvent& event : model.store.get()->fetchNetworkEvents(100)) {
            if (event.kind == kind) {
                found.push_back(event);
            }
        }
        return found;
    }

    static SiteStub* site_;
    ModelFixture fixture_;
    std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
};

SiteStub* ModelUpdate::site_ = nullptr;

// In the first case 2.1 stands between 1.2 and 1.9, so taking the first or last entry would fail;
// its minimum "12" becomes the extra line. A build without a version counts as 0, so even 0.1 is
// offered. Only an offer carries a download address.
TEST_F(ModelUpdate, TheNoticeSaysWhatTheFeedAnswered) {
    const std::string download = "https://" + site + "/download";
    const std::string offer = ". The download page opens in your browser; Tolvex Mail does not download or "
                              "install anything itself.";
    struct Case {
        const char* name;
        std::optional<std::string> version;
        int status;
        std::string body;
        AppModel::UpdateNotice expected;
    };
    const std::vector<Case> cases = {
        {"newer with a minimum system",
         "1.4",
         200,
         feed({{"1.2", ""}, {"2.1", "12"}, {"1.9", ""}}),
         {"Tolvex Mail 2.1 is available", "You have 1.4" + offer + "\nNeeds Linux 12 or later.", download}},
        {"newer without a minimum system",
         "1.4",
         200,
         feed({{"1.5", ""}}),
         {"Tolvex Mail 1.5 is available", "You have 1.4" + offer, download}},
        {"no version in the build",
         std::nullopt,
         200,
         feed({{"0.1", ""}}),
         {"Tolvex Mail 0.1 is available", "You have 0" + offer, download}},
        {"current",
         "2.1",
         200,
         feed({{"2.1", "12"}, {"1.0", ""}}),
         {"Tolvex Mail is up to date", "Version 2.1 is the newest published version.", std::nullopt}},
        {"site error",
         "1.4",
         503,
         "down",
         {"Could not check for updates", "The site answered with status 503.", std::nullopt}},
        {"not a release list",
         "1.4",
         200,
         R"({"releases": "soon"})",
         {"Could not check for updates", "The site's answer is not a release list.", std::nullopt}},
    };
    for (const Case& testCase : cases) {
        // The blanks around the host must be trimmed: the event below is expected to name the bare
        // host.
        std::map<std::string, std::string> build = {{"TolvexSiteHost", " " + site + "\t"}};
        if (testCase.version) {
            build["CFBundleShortVersionString"] = *testCase.version;
        }
        const auto model = makeModel(build);
        answer(testCase.status, testCase.body);
        // Counted before the check, so that only the event this case adds matters, whatever the
        // store already holds.
        const std::size_t before = events(*model, "update").size();
        model->checkForUpdates();
        // Checked before the loop turns: the flag goes up within the call itself, which finish()
        // relies on.
        EXPECT_TRUE(model->checkingForUpdates.get()) << testCase.name;
        finish(*model);
        EXPECT_EQ(model->updateNotice.get(), testCase.expected) << testCase.name;
        const std::vector<NetworkEvent> checks = events(*model, "update");
        // Failed checks are recorded too, the 503 among them. This is an ASSERT because front() on
        // an empty vector is undefined.
        ASSERT_EQ(checks.size(), before + 1) << testCase.name;
        EXPECT_EQ(checks.front().host, site);
        EXPECT_EQ(checks.front().detail, "Check for updates (you asked): the list of published versions");
    }
}

TEST_F(ModelUpdate, OneCheckRunsAtATimeAndANewOneReplacesTheNotice) {
    const auto model = makeModel({{"TolvexSiteHost", site}, {"CFBundleShortVersionString", "1.0"}});
    answer(200, feed({{"1.0", ""}}));
    model->checkForUpdates();
    // The loop has not turned since the first call, so that check is still running and this call
    // must not send a second request.
    model->checkForUpdates();
    finish(*model);
    EXPECT_EQ(site_->requests().size(), 1u);
    EXPECT_EQ(model->updateNotice->value().title, "Tolvex Mail is up to date");

    answer(200, feed({{"1.1", ""}}));
    model->checkForUpdates();
    finish(*model);
    // The log runs on through the test: one request from the first round and one from this.
    EXPECT_EQ(site_->requests().size(), 2u);
    EXPECT_EQ(model->updateNotice->value().title, "Tolvex Mail 1.1 is available");
}

// Covers a host that is missing, empty, only blanks, or a build placeholder that was never filled
// in.
TEST_F(ModelUpdate, WithoutASiteHostNothingHappens) {
    for (const std::optional<std::string>& host :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>(" \t "),
          std::optional<std::string>("$(TOLVEX_SITE_HOST)")}) {
        std::map<std::string, std::string> build = {{"CFBundleShortVersionString", "1.0"}};
        if (host) {
            build["TolvexSiteHost"] = *host;
        }
        const auto model = makeModel(build);
        model->checkForUpdates();
        EXPECT_FALSE(model->checkingForUpdates.get());
        // Runs whatever may have been posted, so that a late notice or request would show;
        // finish() would return at once here.
        fixture_.loop.runUntilIdle();
        EXPECT_FALSE(model->updateNotice->has_value());
        EXPECT_TRUE(events(*model, "update").empty());
    }
    EXPECT_TRUE(site_->requests().empty());
}

TEST_F(ModelUpdate, TheDownloadPageOpensInTheBrowserOnlyWhenTheNoticeHasOne) {
    const auto model = makeModel({{"TolvexSiteHost", site}, {"CFBundleShortVersionString", "1.0"}});
    answer(200, feed({{"3.0", ""}}));
    model->checkForUpdates();
    finish(*model);
    model->openUpdateDownloadPage();
    EXPECT_EQ(desktop_->opened(), (std::vector<std::string>{"https://" + site + "/download"}));
    // Opening the page also takes the notice away.
    EXPECT_FALSE(model->updateNotice->has_value());
    const std::vector<NetworkEvent> browser = events(*model, "browser");
    ASSERT_EQ(browser.size(), 1u);
    EXPECT_EQ(browser.front().host, site);
    EXPECT_TRUE(browser.front().encrypted);
    EXPECT_EQ(browser.front().detail, "Tolvex Mail download page");

    // Set by hand to get a notice without a download address. The call still dismisses it, but the
    // opened pages and browser events both stay at the one from before.
    model->updateNotice =
        AppModel::UpdateNotice{"Tolvex Mail is up to date", "Version 1.0 is ...", std::nullopt};
    model->openUpdateDownloadPage();
    EXPECT_EQ(desktop_->opened().size(), 1u);
    EXPECT_FALSE(model->updateNotice->has_value());
    EXPECT_EQ(events(*model, "browser").size(), 1u);
}

} // namespace
} // namespace tolvex::test
