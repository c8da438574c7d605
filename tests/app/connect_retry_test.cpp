// The connect task of an account on virtual time: its waits, and every way it stops.
#include "app/scripted_account.h"
#include "net/connection_error.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Drives an account's connect task through failures, waits and stops without real waiting for the
// retry delays. A test queues failures on the scripted connector or the keychain, starts the task,
// then moves the loop's virtual clock. The connector records the time of each attempt, and the
// model shows the outcome in its runtimes, status and last error. Advancing the clock is followed
// by running the loop until idle where the results of the due work are to be read.
std::exception_ptr timeout() {
    return std::make_exception_ptr(
        ConnectionError(ConnectionError::Kind::timeout, "The server did not answer."));
}

TEST(ConnectRetry, FailedAttemptsWaitThirtySixtyOneTwentyThreeHundredThenSixHundredSeconds) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    fixture.addAccount(account);
    // Six failures are queued, so the seventh attempt is the first that can work.
    fixture.connector->failNextAttempts({timeout(), timeout(), timeout(), timeout(), timeout(), timeout()});
    const RunLoop::TimePoint start = fixture.loop.now();
    fixture.connect(account);
    // Attempt times are running sums of the waits: 0 + 30 = 30, + 60 = 90, + 120 = 210, + 300 =
    // 510, then + 600 twice gives 1110 and 1710. The sixth failure is there to show that the wait
    // stays at 600.
    EXPECT_EQ(AccountsFixture::secondsAfter(start, fixture.connector->attempts()),
              (std::vector<double>{0, 30, 90, 210, 510, 1110, 1710}));
    // Success is announced here because failures came before it; a first attempt that works leaves
    // the status empty.
    EXPECT_EQ(fixture.model->status.get(), "ann@example.org connected");
    EXPECT_FALSE(fixture.model->lastError->has_value());
}

// The inbox check meets a failure of its sync: a lost or failed connection, or an answer that broke the
// protocol, takes the account through the connect states again; the server refusing the command, or a
// text that cannot be sent, leaves the runtime as it is.
TEST(ConnectRetry, ALostConnectionFoundByTheInboxCheckConnectsAgainARefusalDoesNot) {
    // One kind of sync failure, and whether the account is expected to go back to connecting.
    struct Case {
        ConnectionError::Kind kind;
        bool reconnects;
    };
    for (const Case& row :
         {Case{ConnectionError::Kind::network, true}, Case{ConnectionError::Kind::timeout, true},
          Case{ConnectionError::Kind::cancelled, true}, Case{ConnectionError::Kind::server, false},
          Case{ConnectionError::Kind::protocol, true}, Case{ConnectionError::Kind::unsendable, false}}) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        AccountsFixture fixture;
        const AccountConfig account = AccountsFixture::account("ann@example.org");
        fixture.addAccount(account);
        // Kept so that the later checks can tell the same runtime from a new one for the same
        // address.
        const std::shared_ptr<AccountRuntime> first = fixture.connect(account);
        ASSERT_TRUE(first);
        fixture.connector->syncer(account.email)
            ->failSyncs(
                std::make_exception_ptr(ConnectionError(row.kind, "The connection to 127.0.0.1 was lost.")));
        // In the reconnecting rows this makes the immediate new attempt fail, which leaves the
        // account visibly waiting. In the other rows no attempt is made and it stays queued.
        fixture.connector->failNextAttempts({timeout()});
        // Five seconds is enough for the inbox check to run and meet the failure set above.
        fixture.loop.advance(std::chrono::seconds(5));
        fixture.loop.runUntilIdle();
        // Holds for both outcomes: neither a lost connection nor a refused command is raised as an
        // error to the user.
        EXPECT_FALSE(fixture.model->lastError->has_value());
        if (!row.reconnects) {
            EXPECT_EQ(fixture.model->runtimes->at(account.email), first);
            EXPECT_EQ(fixture.connector->attempts().size(), 1u);
            continue;
        }
        // The dead runtime is taken out as soon as the loss is found, not when its replacement
        // arrives.
        EXPECT_FALSE(fixture.model->runtimes->contains(account.email));
        EXPECT_EQ(fixture.model->status.get(), "ann@example.org: could not connect, retrying");
        // The first retry wait is 30 seconds, and no failure is queued any more, so this attempt
        // works.
        fixture.loop.advance(std::chrono::seconds(30));
        fixture.loop.runUntilIdle();
        ASSERT_TRUE(fixture.model->runtimes->contains(account.email));
        EXPECT_NE(fixture.model->runtimes->at(account.email), first);
        EXPECT_EQ(fixture.model->status.get(), "ann@example.org connected");
        // The three are the first connect, the failed one at 5 seconds and the good one at 35.
        EXPECT_EQ(fixture.connector->attempts().size(), 3u);
    }
}

// One broken answer gets a new session at once; a new session that breaks again soon after waits out
// the retry waits first, so a server that keeps breaking the protocol is not asked again and again.
TEST(ConnectRetry, ASessionThatBrokeTheProtocolIsReplacedAtOnceThenAfterTheRetryWaits) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    fixture.addAccount(account);
    const RunLoop::TimePoint start = fixture.loop.now();
    ASSERT_TRUE(fixture.connect(account));
    // Looks the syncer up by address on each call instead of holding on to one, because the
    // session is replaced between the two calls.
    const auto breakNextSync = [&] {
        fixture.connector->syncer(account.email)
            ->failSyncs(std::make_exception_ptr(
                ConnectionError(ConnectionError::Kind::protocol,
                                "127.0.0.1 sent a number larger than the protocol allows; the connection "
                                "was closed.")));
    };
    breakNextSync();
    fixture.loop.advance(std::chrono::seconds(5));
    fixture.loop.runUntilIdle();
    // The check at 5 seconds met the broken answer and the new attempt has the same time, so no
    // wait came between.
    EXPECT_EQ(AccountsFixture::secondsAfter(start, fixture.connector->attempts()),
              (std::vector<double>{0, 5}));
    ASSERT_TRUE(fixture.model->runtimes->contains(account.email));

    // This breaks the replacement session only 5 seconds after it began, at 10 seconds from the
    // start.
    breakNextSync();
    fixture.loop.advance(std::chrono::seconds(5));
    fixture.loop.runUntilIdle();
    EXPECT_FALSE(fixture.model->runtimes->contains(account.email));
    EXPECT_EQ(fixture.model->status.get(), "ann@example.org: could not connect, retrying");
    // While it waits, the account has no runtime but is listed among the lost connections.
    EXPECT_TRUE(fixture.model->lostConnections->contains(account.email));
    // The 30-second wait began at 10 seconds, so the retry is due at 40. This step stops at 39 to
    // show that nothing happens early, and the next second brings the attempt.
    fixture.loop.advance(std::chrono::seconds(29));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.connector->attempts().size(), 2u);
    fixture.loop.advance(std::chrono::seconds(1));
    fixture.loop.runUntilIdle();
    EXPECT_EQ(AccountsFixture::secondsAfter(start, fixture.connector->attempts()),
              (std::vector<double>{0, 5, 40}));
    ASSERT_TRUE(fixture.model->runtimes->contains(account.email));
    EXPECT_EQ(fixture.model->status.get(), "ann@example.org connected");
    EXPECT_FALSE(fixture.model->lastError->has_value());
}

TEST(ConnectRetry, AFirstAttemptThatWorksLeavesTheStatusEmpty) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    fixture.addAccount(account);
    ASSERT_TRUE(fixture.connect(account));
    EXPECT_EQ(fixture.model->status.get(), "");
    EXPECT_EQ(fixture.connector->attempts().size(), 1u);
}

TEST(ConnectRetry, WhileRetryingTheStatusSaysSoAndAKeyringFailureIsRetriedToo) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    fixture.addAccount(account);
    // The task reads the credential before it asks the connector, so a locked keyring leads to the
    // retry state with no attempt recorded.
    fixture.secrets->setFailure(KeychainFailure(2, "The keyring is locked."));
    fixture.model->startConnectTask(account);
    // Running until idle does not move the clock, so the task is left inside its first wait.
    fixture.loop.runUntilIdle();
    EXPECT_EQ(fixture.model->status.get(), "ann@example.org: could not connect, retrying");
    EXPECT_TRUE(fixture.connector->attempts().empty());
    // Cleared before the clock moves, or the retry at 30 seconds would fail in the same way.
    fixture.secrets->setFailure(std::nullopt);
    fixture.loop.advance(std::chrono::seconds(30));
    fixture.loop.runUntilIdle();
    EXPECT_TRUE(fixture.model->runtimes->contains(account.email));
}

TEST(ConnectRetry, ARejectedSignInStopsTheRetries) {
    // Texts that must count as a rejected sign-in, in different letter cases and with different
    // wording around them. They are thrown as a plain runtime_error, so the task has only the text
    // to go by, not a ConnectionError kind.
    const std::vector<std::string> refusals = {
        "127.0.0.1 refused the sign-in: [AUTHENTICATIONFAILED] Authentication failed.",
        "NO Invalid credentials (Failure)",
        "INVALID LOGIN",
        "authentication failed",
        "invalid_grant",
        "Signed out: please sign in to your account again.",
    };
    for (const std::string& text : refusals) {
        AccountsFixture fixture;
        const AccountConfig account = AccountsFixture::account("ann@example.org");
        fixture.addAccount(account);
        // The timeout behind the refusal must stay unused; a task that retried would show a second
        // attempt.
        fixture.connector->failNextAttempts({std::make_exception_ptr(std::runtime_error(text)), timeout()});
        const TaskHandle task = fixture.model->startConnectTask(account);
        fixture.loop.runUntil([&] { return task.isFinished(); });
        EXPECT_EQ(fixture.connector->attempts().size(), 1u) << text;
        EXPECT_EQ(fixture.model->status.get(), "Error") << text;
        EXPECT_EQ(fixture.model->lastError.get(), "ann@example.org: the server rejected the saved password "
                                                  "or sign-in. Remove the account and add it "
                                                  "again with a new app password.")
            << text;
        EXPECT_TRUE(fixture.model->runtimes->empty()) << text;
    }
}

TEST(ConnectRetry, AMissingCredentialStopsWithoutTouchingTheStatus) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    // The false leaves the account without a saved credential.
    fixture.addAccount(account, false);
    fixture.model->status = "Ready";
    const TaskHandle task = fixture.model->startConnectTask(account);
    fixture.loop.runUntil([&] { return task.isFinished(); });
    EXPECT_EQ(fixture.model->lastError.get(), "ann@example.org: sign in again (no saved password or token).");
    EXPECT_EQ(fixture.model->status.get(), "Ready");
    // With nothing to sign in with, the task ends before it reaches the connector.
    EXPECT_TRUE(fixture.connector->attempts().empty());
}

TEST(ConnectRetry, RemovalOrCancelDuringAWaitEndsTheTaskQuietly) {
    // The false round removes the account from the model, and the true round cancels the task
    // itself.
    for (const bool cancel : {false, true}) {
        AccountsFixture fixture;
        const AccountConfig account = AccountsFixture::account("ann@example.org");
        fixture.addAccount(account);
        fixture.connector->failNextAttempts({timeout(), timeout()});
        const TaskHandle task = fixture.model->startConnectTask(account);
        // Runs the first attempt, which times out, and leaves the task in its 30-second wait.
        fixture.loop.runUntilIdle();
        ASSERT_EQ(fixture.connector->attempts().size(), 1u);
        // Overwrites the retry text, so any later write by the ending task would show.
        fixture.model->status = "kept";
        if (cancel) {
            task.cancel();
        } else {
            fixture.model->accounts = {};
        }
        fixture.loop.runUntil([&] { return task.isFinished(); });
        EXPECT_EQ(fixture.connector->attempts().size(), 1u) << cancel;
        EXPECT_EQ(fixture.model->status.get(), "kept") << cancel;
        EXPECT_FALSE(fixture.model->lastError->has_value()) << cancel;
    }
}

TEST(ConnectRetry, AnAccountRemovedWhileConnectingHasItsNewSessionClosed) {
    AccountsFixture fixture;
    const AccountConfig account = AccountsFixture::account("ann@example.org");
    fixture.addAccount(account);
    // The removal is posted to the loop during the attempt rather than done inside it. The account
    // is therefore gone by the time the task looks at its new session, which must then be closed
    // and not stored.
    fixture.connector->onAttempt([&] {
        auto remove = [&] { fixture.model->accounts = {}; };
        fixture.loop.post(remove);
    });
    const TaskHandle task = fixture.model->startConnectTask(account);
    fixture.loop.runUntil([&] { return task.isFinished(); });
    fixture.loop.runUntilIdle();
    EXPECT_TRUE(fixture.model->runtimes->empty());
    ASSERT_EQ(fixture.connector->sessions().size(), 1u);
    // Closed in the background.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The close is not tied to the virtual clock, so this polls in real time every 5 ms. It stops
    // once the session is closed or after 30 seconds, and the check below decides the result.
    while (!fixture.connector->sessions().front()->isClosed() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(fixture.connector->sessions().front()->isClosed());
}

TEST(ConnectRetry, ABurstOfCatchUpRequestsReconnectsEveryAccountOnceAfterTheLastDelay) {
    AccountsFixture fixture;
    const AccountConfig first = AccountsFixture::account("ann@example.org");
    const AccountConfig second = AccountsFixture::account("bob@example.org");
    fixture.addAccount(first);
    fixture.addAccount(second);
    // Held past its replacement so that its inbox task can still be examined.
    const auto oldRuntime = fixture.connect(first);
    fixture.connect(second);
    ASSERT_EQ(fixture.connector->attempts().size(), 2u);

    const RunLoop::TimePoint start = fixture.loop.now();
    fixture.model->scheduleCatchUp("network back", std::chrono::seconds(2));
    fixture.loop.advance(std::chrono::seconds(1));
    // This request comes at 1 second and is due at 1 + 2 = 3, replacing the first one, which was
    // due at 2.
    fixture.model->scheduleCatchUp("network changed", std::chrono::seconds(2));
    // Moves to 3.5 seconds, past both due times, so a first request that still ran would show up
    // as extra attempts.
    fixture.loop.advance(std::chrono::milliseconds(2500));
    fixture.loop.runUntilIdle();
    const std::vector<double> attempts = AccountsFixture::secondsAfter(start, fixture.connector->attempts());
    // Two first connects plus one reconnect for each account. The first two lie before the burst,
    // so only the last two times are compared.
    ASSERT_EQ(attempts.size(), 4u);
    EXPECT_EQ(attempts[2], 3);
    EXPECT_EQ(attempts[3], 3);
    // Otherwise the old inbox check would keep running beside the one of the new runtime.
    EXPECT_TRUE(oldRuntime->inboxTask.isCancelled());
    EXPECT_NE(fixture.model->runtimes->at(first.email), oldRuntime);
}

} // namespace
} // namespace tolvex::test
