// Signing in with a password against a real Dovecot (implicit TLS, the test's own certificate) and the
// password kept in a real gnome-keyring.
#include "app/accounts/accounts_file.h"
#include "app/model_fixture.h"
#include "app/ports/live_imap_connector.h"
#include "app/setup/add_account_sign_in.h"
#include "platform/async/poll_run_loop.h"
#include "platform/libsecret_store.h"
#include "store/mail_store.h"
#include "support/dovecot_server.h"
#include "support/peer_process.h"
#include "support/peer_required.h"
#include "support/private_keyring.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Runs the password sign-in end to end: a filled form goes to AddAccountSignIn, which reaches a
// running Dovecot through the live connector and keeps the password in a private keyring. SetUp
// starts both and builds a model around them, and signIn spawns the task and turns the loop until
// its outcome is done. The test then reads the form's error, the keyring, the accounts file and
// the ledger rows. Time is real here, so each wait has a limit.
const std::string user = "user@example.test";

// Runs the poll loop until `done` holds or `limit` has passed.
void runUntil(PollRunLoop& loop, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::function<void()> check;
    // Sets itself up again every 20 ms, which leaves the loop free for other work in between. It
    // refers to this function's locals, which works because run() returns before they go away.
    check = [&] {
        if (done() || std::chrono::steady_clock::now() >= deadline) {
            loop.quit();
            return;
        }
        loop.addTimerAfter(std::chrono::milliseconds(20), check);
    };
    // Posted, not called directly, so that quit() comes from inside run() even when the condition
    // already holds.
    loop.post(check);
    loop.run();
}

class PasswordSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateKeyring::available() || runCommand("command -v secret-tool").exitCode != 0) {
            TOLVEX_PEER_MISSING("dbus-daemon, gnome-keyring-daemon and secret-tool are needed");
        }
        try {
            DovecotOptions options;
            options.users = {{user, "right-password"}};
            dovecot_ = std::make_unique<DovecotServer>(options);
        } catch (const std::exception& error) {
            TOLVEX_PEER_MISSING(std::string("Dovecot could not be started: ") + error.what());
        }
        keyring_ = std::make_unique<PrivateKeyring>();
        // Starts from the fixture's environment and swaps in the real loop, keyring store and
        // connector; the other settings stay as the fixture made them.
        AppModel::Environment environment = fixture_.makeModel()->environment();
        environment.loop = &loop_;
        environment.secrets = std::make_shared<LibsecretStore>();
        environment.connector = std::make_shared<LiveIMAPConnector>(TLSSettings{dovecot_->certificatePath()});
        model_ = AppModel::make(environment);
        // Set so that the test can see what a sign-in does to it: it stays true after a refusal
        // and turns false after a success.
        model_->showAddAccount = true;
    }

    std::shared_ptr<AddAccountForm> form(const std::string& password) const {
        auto form = std::make_shared<AddAccountForm>();
        form->email = user;
        form->password = password;
        form->host = "127.0.0.1";
        form->port = std::to_string(dovecot_->imapsPort());
        return form;
    }

    std::size_t signInRows() const {
        std::size_t rows = 0;
        // Looks at 100 rows at most, well above the three this test expects.
        for (const NetworkEvent& event : model_->store.get()->fetchNetworkEvents(100)) {
            rows += event.kind == "imap" && event.detail == "Sign in and sync" ? 1 : 0;
        }
        return rows;
    }

    static CommandResult lookup() {
        return runCommand("secret-tool lookup service com.orvand.tolvexmail.imap-password account " + user +
                          "@127.0.0.1");
    }

    void TearDown() override {
        // TearDown also runs when SetUp ended early, and then there is no model to stop.
        if (!model_) {
            return;
        }
        // Leave no task idling on the server.
        for (const auto& [address, runtime] : model_->runtimes.get()) {
            runtime->stopTasks();
        }
        model_->externalWatch->cancel();
        // The condition never holds, so the loop runs for the full 200 ms and the stopped tasks
        // can wind up while the model and the server still exist.
        runUntil(
            loop_, [] { return false; }, std::chrono::milliseconds(200));
    }

    void signIn(const std::shared_ptr<AddAccountForm>& form) {
        // Shared with the task, so the outcome stays valid for it even if the wait gives up after
        // 30 seconds and this function returns.
        auto outcome = std::make_shared<Outcome<bool>>();
        spawn(loop_, recordVoid(AddAccountSignIn::password(model_, form), outcome));
        runUntil(
            loop_, [&] { return outcome->done; }, std::chrono::seconds(30));
        ASSERT_TRUE(outcome->done);
    }

    ModelFixture fixture_;
    PollRunLoop loop_;
    std::unique_ptr<DovecotServer> dovecot_;
    std::unique_ptr<PrivateKeyring> keyring_;
    std::shared_ptr<AppModel> model_;
};

TEST_F(PasswordSignIn, ARefusedPasswordStoresNothingAndTheRightOneIsKept) {
    const auto wrong = form("wrong-password");
    signIn(wrong);
    ASSERT_TRUE(wrong->error.has_value());
    EXPECT_TRUE(wrong->error->starts_with("Could not sign in: ")) << *wrong->error;
    // The first letter is left out so that the text matches with a capital or a small one.
    EXPECT_NE(wrong->error->find("uthentication failed"), std::string::npos) << *wrong->error;
    EXPECT_NE(lookup().exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(model_->accountsFile()));
    EXPECT_TRUE(model_->accounts->empty());
    EXPECT_TRUE(model_->showAddAccount.get());
    // The refused attempt has its row too: the ledger records that a connection was made, not that
    // it succeeded.
    EXPECT_EQ(signInRows(), 1u);

    const auto right = form("right-password");
    signIn(right);
    EXPECT_FALSE(right->error.has_value()) << right->error.value_or("");
    const CommandResult stored = lookup();
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_NE(stored.output.find("right-password"), std::string::npos);
    // Loaded afresh from disk, so this shows what was saved and not what the model holds in
    // memory.
    const std::vector<AccountConfig> file = AccountsFile(model_->accountsFile()).load().accounts;
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.back().email, user);
    EXPECT_FALSE(model_->showAddAccount.get());
    // The login test and the account's own connection.
    EXPECT_EQ(signInRows(), 3u);
}

} // namespace
} // namespace tolvex::test
