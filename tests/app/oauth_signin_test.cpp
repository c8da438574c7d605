// Signing in with OAuth in the browser, end to end: a fake provider on 127.0.0.1 (authorization, token
// and introspection endpoints), curl as the browser, and Dovecot whose oauth2 passdb asks that provider
// about every token, so the IMAP logins are real.
#include "app/accounts/accounts_file.h"
#include "app/model_fixture.h"
#include "app/oauth_server_stub.h"
#include "app/recording_desktop.h"
#include "net/http/oauth_tokens.h"
#include "platform/async/poll_run_loop.h"
#include "platform/url.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/peer_required.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

namespace tolvex::test {
namespace {

const std::string ann = "ann@example.org";

// The provider and Dovecot are started once and shared by the suite. The model, the secrets and
// the recording browser are new for each test, so one test's stored account cannot be seen by the
// next.
class OAuthSignIn : public ::testing::Test {
protected:
    // The order matters: the provider's address goes into the settings file, and Dovecot is
    // started last with that file's path. If a program is missing, the pointers stay null and
    // SetUp reports it for each test.
    static void SetUpTestSuite() {
        if (runCommand("command -v dovecot && command -v curl").exitCode != 0) {
            return;
        }
        provider_ = new OAuthServerStub();
        settings_ = new TempDir();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Dovecot starts.
        std::ofstream(*settings_ / "oauth2.conf")
            << "introspection_mode = post\n"
            << "introspection_url = " << provider_->base() << "/introspect\n"
            << "username_attribute = username\n"
            << "active_attribute = active\n"
            << "active_value = true\n";
        DovecotOptions options;
        options.users = {{ann, "not-the-token"}};
        // The added passdb handles just the xoauth2 mechanism, so a token is judged by the
        // provider and not compared with the password above. Without the failure delay, a refused
        // login answers at once.
        options.extraConfig = "auth_mechanisms = plain login xoauth2\nauth_failure_delay = 0\n"
                              "passdb {\n  driver = oauth2\n  mechanisms = xoauth2\n  args = " +
                              (*settings_ / "oauth2.conf").string() + "\n}\n";
        dovecot_ = new DovecotServer(options);
    }
    static void TearDownTestSuite() {
        // Dovecot goes first, as it asks the provider about tokens. Deleting null does nothing, so
        // this also works when set-up returned early.
        delete dovecot_;
        delete provider_;
        delete settings_;
        dovecot_ = nullptr;
        provider_ = nullptr;
        settings_ = nullptr;
    }

    void SetUp() override {
        if (!dovecot_) {
            TOLVEX_PEER_MISSING("dovecot and curl are needed");
        }
        AppModel::Environment environment = fixture_.makeModel()->environment();
        // The desktop is replaced so that the sign-in page's address is recorded for the test to
        // follow, and no real browser opens.
        environment.desktop = browser_;
        model_ = AppModel::make(environment);
    }

    OAuthProvider provider(const std::string& clientID = "tolvex-test") const {
        // Keeps what the Google provider defines, such as the name shown in the status, and points
        // just the two addresses at the stub.
        OAuthProvider google = OAuthProvider::google(clientID, std::nullopt);
        google.authorizeURL = provider_->base() + "/authorize";
        google.tokenURL = provider_->base() + "/token";
        return google;
    }

    // Starts the sign-in; the loop is then driven by the test.
    std::shared_ptr<Outcome<bool>> start(const std::string& clientID = "tolvex-test") {
        // Shared by the running sign-in and the test, so it lives as long as either needs it.
        auto outcome = std::make_shared<Outcome<bool>>();
        const ServerEndpoint imap{"127.0.0.1", dovecot_->imapPort(), TransportSecurity::plainText};
        const ServerEndpoint smtp{"127.0.0.1", 1, TransportSecurity::plainText};
        spawn(fixture_.loop,
              recordVoid(AppModel::signInWithOAuth(model_, provider(clientID),
                                                   AccountConfig::AuthKind::google, ann, imap, smtp),
                         outcome));
        return outcome;
    }

    // Runs the loop in real time, without moving its clock, until `done` or the time has passed.
    bool driveUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        // Measured on the real clock because curl, the provider and Dovecot are separate
        // processes. The loop's own clock stands still, so a slow machine cannot bring on the
        // five-minute timeout.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            fixture_.loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The page of the sign-in started last.
    std::string openedPage() {
        // Waits for more pages than were seen before. With one page seen, a second sign-in in the
        // same test waits for two and does not get the old address back.
        EXPECT_TRUE(driveUntil([&] { return browser_->opened().size() > pagesSeen_; }));
        pagesSeen_ = browser_->opened().size();
        return browser_->opened().empty() ? std::string() : browser_->opened().back();
    }

    // The browser following the page to the provider and back to the redirect address.
    static CommandResult follow(const std::string& page) {
        return runCommand("curl -s -L --max-time 60 " + shellQuote(page));
    }

    std::optional<std::string> tokenItem() const {
        return fixture_.secrets->read(Keychain::oauthTokensService, ann + "@127.0.0.1");
    }

    // Looks at the secrets, the accounts file and the live model, since a failed sign-in could
    // leave traces in any of them. The failure belongs in the outcome, so lastError must be empty
    // too.
    void expectNothingStored() const {
        EXPECT_FALSE(tokenItem().has_value());
        EXPECT_TRUE(AccountsFile(model_->accountsFile()).load().accounts.empty());
        EXPECT_TRUE(model_->accounts->empty());
        EXPECT_TRUE(model_->runtimes->empty());
        EXPECT_FALSE(model_->lastError->has_value());
    }

    static OAuthServerStub* provider_;
    static TempDir* settings_;
    static DovecotServer* dovecot_;
    ModelFixture fixture_;
    std::shared_ptr<RecordingDesktop> browser_ = std::make_shared<RecordingDesktop>();
    std::shared_ptr<AppModel> model_;
    std::size_t pagesSeen_ = 0;
};

OAuthServerStub* OAuthSignIn::provider_ = nullptr;
TempDir* OAuthSignIn::settings_ = nullptr;
DovecotServer* OAuthSignIn::dovecot_ = nullptr;

// A parameter without a value becomes an empty string, and a repeated one keeps its last value. An
// address that cannot be parsed gives an empty map.
std::map<std::string, std::string> queryOf(const std::string& address) {
    std::map<std::string, std::string> query;
    if (const std::optional<Url> parsed = Url::parse(address)) {
        for (const Url::QueryItem& item : parsed->queryItems()) {
            query[item.name] = item.value.value_or("");
        }
    }
    return query;
}

// Runs `work` on the loop, which runs on another thread, and gives its result.
template <class Work> auto onLoop(RunLoop& loop, Work work) {
    std::promise<decltype(work())> result;
    // Capturing by reference works because the caller blocks until the result is set. It must be
    // called from a thread other than the loop's own, which would otherwise wait for a task that
    // it has to run itself.
    loop.post([&] { result.set_value(work()); });
    return result.get_future().get();
}

TEST_F(OAuthSignIn, AWrongStateKeepsWaitingAndTheRightOneEndsWithAConnectedAccount) {
    // A connected account keeps a push watch running on a worker, which a manual loop would wait for:
    // this sign-in runs on a real loop, with the browser on a thread of its own.
    struct Seen {
        std::string page;
        // Starts as true so that the test fails if the browser thread gives up before it has
        // asked.
        bool doneAfterForgery = true;
        std::string statusAfterForgery;
        std::string forgeryAnswer;
        std::string answer;
    };
    const auto signIn = [&](bool withForgery) {
        PollRunLoop loop;
        AppModel::Environment environment = model_->environment();
        // Only the loop differs from the fixture's environment. The browser, secrets and files are
        // the same, so the checks made later through model_ and fixture_ see what this model
        // stored.
        environment.loop = &loop;
        const auto model = AppModel::make(environment);
        auto outcome = std::make_shared<Outcome<bool>>();
        // Taken before the sign-in starts, because on the second run the browser already holds the
        // first run's page.
        const std::size_t pagesBefore = browser_->opened().size();
        Seen seen;
        std::thread browser([&] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (browser_->opened().size() == pagesBefore && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // No page came within 20 seconds. The thread ends with its defaults in place, and the
            // 30-second limit of the loop below ends the run.
            if (browser_->opened().size() == pagesBefore) {
                return;
            }
            seen.page = browser_->opened().back();
            if (withForgery) {
                // A request with another state, as any local page could send, is answered as no sign-in
                // redirect; the answer is decided by the same reading that would deliver its code, and
                // a delivered code would end the sign-in with an unknown code at the exchange.
                seen.forgeryAnswer =
                    runCommand("curl -s --max-time 30 " +
                               shellQuote(queryOf(seen.page)["redirect_uri"] + "?code=forged&state=wrong"))
                        .output;
                // The outcome and the model are used on the loop's thread, so they are read there.
                // At this point the forged request has been answered and the real redirect has not
                // yet been followed.
                std::tie(seen.doneAfterForgery, seen.statusAfterForgery) =
                    onLoop(loop, [&] { return std::pair(outcome->done, model->status.get()); });
            }
            seen.answer = follow(seen.page).output;
        });
        const ServerEndpoint imap{"127.0.0.1", dovecot_->imapPort(), TransportSecurity::plainText};
        const ServerEndpoint smtp{"127.0.0.1", 1, TransportSecurity::plainText};
        spawn(loop, recordVoid(AppModel::signInWithOAuth(model, provider(), AccountConfig::AuthKind::google,
                                                         ann, imap, smtp),
                               outcome));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Puts itself back on a timer every 10 ms until the sign-in is done or the time is up. The
        // timer's copy still refers to these locals, which outlive it because run() returns before
        // they go out of scope.
        std::function<void()> check = [&] {
            if (outcome->done || std::chrono::steady_clock::now() > deadline) {
                loop.quit();
                return;
            }
            loop.addTimerAfter(std::chrono::milliseconds(10), check);
        };
        loop.post(check);
        loop.run();
        // The thread writes to seen and posts to the loop, so it must end before seen is read and
        // the loop is destroyed.
        browser.join();
        EXPECT_TRUE(outcome->value) << outcome->error.value_or("not done");
        EXPECT_TRUE(model->runtimes->contains(ann));
        EXPECT_EQ(model->accounts.get(), AccountsFile(model->accountsFile()).load().accounts);
        EXPECT_FALSE(model->lastError->has_value());
        return std::pair(seen, model->store.get()->fetchNetworkEvents(100));
    };

    const auto [first, events] = signIn(true);
    const std::map<std::string, std::string> query = queryOf(first.page);
    EXPECT_EQ(query.at("login_hint"), ann);
    EXPECT_EQ(query.at("code_challenge_method"), "S256");
    EXPECT_EQ(query.at("state").size(), 43u);
    EXPECT_NE(first.forgeryAnswer.find("Sign-in did not complete: not a sign-in redirect."),
              std::string::npos)
        << first.forgeryAnswer;
    EXPECT_FALSE(first.doneAfterForgery);
    EXPECT_EQ(first.statusAfterForgery, "Waiting for Google sign-in in your browser...");
    EXPECT_NE(first.answer.find("Signed in. You can close this tab and return to Tolvex Mail."),
              std::string::npos)
        << first.answer;

    const std::optional<std::string> stored = tokenItem();
    ASSERT_TRUE(stored.has_value());
    const OAuthTokens tokens = OAuthTokens::fromJSON(*stored);
    EXPECT_TRUE(tokens.accessToken.starts_with("access-"));
    // The refresh token contains the access token, so this also shows that the two were stored
    // from the same answer.
    EXPECT_EQ(tokens.refreshToken, "refresh-" + tokens.accessToken);
    const std::vector<AccountConfig> file = AccountsFile(model_->accountsFile()).load().accounts;
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file.front().email, ann);
    EXPECT_EQ(file.front().username, ann);
    EXPECT_EQ(file.front().auth, AccountConfig::AuthKind::google);
    EXPECT_EQ(file.front().imap.port, dovecot_->imapPort());

    // The browser entry came first, then the exchange (which proved the code verifier), then IMAP.
    std::vector<std::string> kinds;
    // The events come newest first, so walking them backwards puts the oldest at kinds[0].
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        kinds.push_back(event->kind + " " + event->detail);
    }
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds[0], "browser Google sign-in page");
    EXPECT_EQ(kinds[1], "oauth Google sign-in: exchange code for tokens");
    EXPECT_TRUE(kinds[2].starts_with("imap ")) << kinds[2];

    // Signing in again with the same address replaces the entry and the token item.
    signIn(false);
    EXPECT_EQ(AccountsFile(model_->accountsFile()).load().accounts.size(), 1u);
    // One account in the file would also fit a second sign-in that stored nothing. A different
    // access token shows that the item was really replaced.
    EXPECT_NE(OAuthTokens::fromJSON(tokenItem().value()).accessToken, tokens.accessToken);
    EXPECT_EQ(fixture_.secrets->itemCount(), 2u); // the database key and the one token item
}

TEST_F(OAuthSignIn, NoAnswerWithinFiveMinutesEndsTheWaitAndStoresNothing) {
    const auto outcome = start();
    const std::string page = openedPage();
    std::string redirect;
    for (const Url::QueryItem& item : Url::parse(page)->queryItems()) {
        if (item.name == "redirect_uri") {
            redirect = item.value.value_or("");
        }
    }
    const RunLoop::TimePoint began = fixture_.loop.now();
    // The clock is moved by hand to one second short of five minutes.
    fixture_.loop.advance(std::chrono::seconds(299));
    // The condition is never true, so this spends the full 100 ms letting due work finish. A
    // sign-in that ended too early would then show as done.
    driveUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(outcome->done);
    // Here the loop may move its clock on to the next timers, so the last second passes without a
    // real wait. The 330-second bound below leaves some room but would catch a much longer
    // timeout.
    ASSERT_TRUE(fixture_.loop.runUntil([&] { return outcome->done; }));
    EXPECT_EQ(outcome->error, "Sign-in timed out.");
    EXPECT_LT(fixture_.loop.now() - began, std::chrono::seconds(330));
    expectNothingStored();
    // The receiver is closed.
    EXPECT_NE(runCommand("curl -s --max-time 5 " + shellQuote(redirect)).exitCode, 0);
}

TEST_F(OAuthSignIn, AFailedRedirectOrIMAPLoginStoresNothing) {
    // The client ID selects how the stub behaves. In the first case the provider turns the user
    // away at the redirect; in the second the sign-in gets as far as IMAP, where the login is
    // refused.
    struct Case {
        const char* clientID;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"refuses", "The user said no."},
        {"unknown-to-imap", ""},
    };
    for (const Case& testCase : cases) {
        const auto outcome = start(testCase.clientID);
        follow(openedPage());
        ASSERT_TRUE(driveUntil([&] { return outcome->done; })) << testCase.clientID;
        ASSERT_TRUE(outcome->error.has_value()) << testCase.clientID;
        // An empty text means that the wording comes from the mail server, so only the kind of
        // failure is checked.
        if (!testCase.error.empty()) {
            EXPECT_EQ(*outcome->error, testCase.error);
        } else {
            EXPECT_TRUE(AppModel::isAuthenticationFailure(*outcome->error)) << *outcome->error;
        }
        // Checked after each case on the same model, so the second sign-in also starts from a
        // state the first one left empty.
        expectNothingStored();
    }
}

} // namespace
} // namespace tolvex::test
