// The folder watch: a syncer over the scripted session on a real store, a run loop on its own thread, and
// a consumer task that records what the stream delivers.
#include "platform/async/async_stream.h"
#include "platform/async/poll_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/async/task.h"
#include "sync/sync_trace.h"
#include "sync/syncer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex::test {
namespace {

using Report = AccountSyncer::FolderReport;

// What the consumer saw, shared between the loop thread and the test.
struct Received {
    // Guards all fields below. The consumer writes them on the loop thread while the test reads
    // them from its own.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Report> reports;
    // Set when the stream ends without an error, while `error` is set when it throws. Neither is
    // set while the consumer runs, nor after it has left with its `keep` reports.
    bool endedNormally = false;
    std::optional<std::string> error;

    // `change` runs with the mutex held, so it must not lock it or call record again. The waiters
    // are notified after the lock is released, so they do not wake into a held mutex.
    void record(const std::function<void(Received&)>& change) {
        {
            const std::lock_guard guard(mutex);
            change(*this);
        }
        changed.notify_all();
    }
};

// Takes reports until the stream ends or `keep` reports were taken; then it leaves, dropping the stream.
Task<void> consume(AsyncStream<Report> stream, std::shared_ptr<Received> received, int keep) {
    try {
        // Once `keep` reports are taken the coroutine ends and its stream parameter is destroyed,
        // which is how the watch learns that the consumer has left.
        for (int taken = 0; taken < keep; ++taken) {
            // An empty optional is the normal end of the stream. A failure of the watch comes out
            // of this await as an exception.
            std::optional<Report> report = co_await stream.next();
            if (!report) {
                received->record([](Received& seen) { seen.endedNormally = true; });
                co_return;
            }
            received->record([&](Received& seen) { seen.reports.push_back(*report); });
        }
    } catch (const std::exception& error) {
        const std::string text = error.what();
        received->record([&](Received& seen) { seen.error = text; });
    }
}

// Waits until `done` holds, polling the fake's state as well as what the consumer received.
bool eventually(const std::function<bool()>& done) {
    // The long deadline matters only to a failing test, as a passing one goes on within about 2 ms
    // of the condition holding.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Runs the loop on a second thread, so the test body can block in eventually while the watch and
// its consumer make progress.
class FolderWatchTest : public ::testing::Test {
protected:
    FolderWatchTest()
        : store_(std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), syncerTestKey())) {
        auto fake = std::make_unique<FakeIMAPSession>();
        // The syncer takes over the session below, so the pointer for scripting it has to be taken
        // first.
        fake_ = fake.get();
        syncer_ = std::make_shared<AccountSyncer>("acct-1", store_, std::move(fake),
                                                  MailHTMLPipeline::standard(), 200, nullptr, true);
        fake_->addFolder({"INBOX", FolderRole::inbox, true}, 7);
        store_->saveFolders({storedFolder("acct-1", "INBOX", "inbox")});
        // Started last, when the loop and everything its tasks use have been set up.
        runner_ = std::thread([this] { loop_.run(); });
    }

    // run() has to return before the join can finish, hence quit first. Destroying a thread that
    // was not joined would terminate the process.
    ~FolderWatchTest() override {
        loop_.quit();
        runner_.join();
        SyncTrace::setSink({});
    }

    // The consumer's task.
    TaskHandle startWatching(int keep = 100) {
        // The stream moves into the consumer's coroutine, so the test holds no part of it that
        // could keep the watch going. The default of 100 is more than the tests deliver, so a
        // consumer leaves early only where a test asks for it.
        AsyncStream<Report> stream = syncer_->watch(loop_, "INBOX");
        return spawn(loop_, consume(std::move(stream), received_, keep));
    }

    void addMessage() {
        RemoteHeader header;
        header.subject = "Hello";
        header.fromAddress = "someone@example.org";
        fake_->addMessage("INBOX", header);
    }

    // Stands for the number of syncs, as each one here opens with a select: one for the first
    // sync, one for the catch-up and one more for each signal.
    std::size_t selects() const { return fake_->calls("select").size(); }

    std::size_t reportCount() {
        const std::lock_guard guard(received_->mutex);
        return received_->reports.size();
    }

    std::vector<Report> reports() {
        const std::lock_guard guard(received_->mutex);
        return received_->reports;
    }

    // Stays false for a consumer that left after its `keep` reports.
    bool hasEnded() {
        const std::lock_guard guard(received_->mutex);
        return received_->endedNormally || received_->error;
    }

    std::optional<std::string> error() {
        const std::lock_guard guard(received_->mutex);
        return received_->error;
    }

    bool endedNormally() {
        const std::lock_guard guard(received_->mutex);
        return received_->endedNormally;
    }

    // Declared before the store, so the folder exists when the database is opened and is removed
    // only after the fixture has released the store.
    TempDir folder_;
    std::shared_ptr<MailStore> store_;
    // Owned by the syncer and valid only as long as that is.
    FakeIMAPSession* fake_ = nullptr;
    std::shared_ptr<AccountSyncer> syncer_;
    PollRunLoop loop_;
    std::thread runner_;
    std::shared_ptr<Received> received_ = std::make_shared<Received>();
};

TEST_F(FolderWatchTest, DeliversTheFirstSyncThenOneSyncPerSignalAndStopsWhenTheConsumerLeaves) {
    addMessage();
    addMessage();
    std::mutex traceMutex;
    std::vector<std::string> trace;
    SyncTrace::setSink([&](const std::string& line) {
        const std::lock_guard guard(traceMutex);
        trace.push_back(line);
    });
    // Three reports are the first sync, the signal without a change and the signal with new mail,
    // so the consumer leaves right after the last.
    startWatching(3);

    // The first sync and the catch-up sync; the catch-up found nothing and is not delivered.
    ASSERT_TRUE(eventually([&] { return selects() == 2 && !syncer_->isSessionBusy(); }));
    ASSERT_TRUE(eventually([&] { return reportCount() == 1; }));
    EXPECT_EQ(reports()[0].added, 2);
    EXPECT_TRUE(reports()[0].isInitial);
    EXPECT_EQ(fake_->calls("watch"), (std::vector<std::string>{"watch INBOX"}));

    // A signal that changes nothing still yields a report.
    fake_->signalChange("INBOX");
    ASSERT_TRUE(eventually([&] { return reportCount() == 2; }));
    EXPECT_EQ(reports()[1], (Report{.folder = "INBOX", .check = Report::Check::unchanged}));

    addMessage();
    fake_->signalChange("INBOX");
    ASSERT_TRUE(eventually([&] { return reportCount() == 3; }));
    EXPECT_EQ(reports()[2].added, 1);
    EXPECT_EQ(reports()[2].addedUIDs, (std::vector<std::int64_t>{3}));

    // The consumer has left: the waiting worker stops the watch without a further sync.
    ASSERT_TRUE(eventually([&] { return fake_->watchStops() == 1; }));
    EXPECT_EQ(fake_->openWatches("INBOX"), 0U);
    fake_->signalChange("INBOX");
    // Four syncs: the first, the catch-up and one for each of the two signals. The signal sent
    // after the stop finds no open watch and adds none.
    EXPECT_EQ(selects(), 4U);
    EXPECT_EQ(fake_->watchStops(), 1);
    const std::lock_guard guard(traceMutex);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "INBOX: the server signalled a change"), 2);
}

TEST_F(FolderWatchTest, ACancelledConsumerSeesTheStreamEndNormallyAndTheWatchStops) {
    const TaskHandle consumer = startWatching();
    ASSERT_TRUE(eventually([&] { return selects() == 2 && !syncer_->isSessionBusy(); }));
    ASSERT_TRUE(eventually([&] { return reportCount() == 1; }));
    // Cancelling wakes the waiting consumer with an empty report instead of an exception, so it
    // records a normal end.
    consumer.cancel();
    ASSERT_TRUE(eventually([&] { return hasEnded(); }));
    EXPECT_TRUE(endedNormally());
    ASSERT_TRUE(eventually([&] { return fake_->watchStops() == 1; }));
    EXPECT_EQ(fake_->openWatches("INBOX"), 0U);
    fake_->signalChange("INBOX");
    EXPECT_EQ(selects(), 2U);
}

TEST_F(FolderWatchTest, ACatchUpThatStoredMailIsDeliveredAndADroppedWatchFailsTheStream) {
    // Holds the worker between the first sync and the start of the watch. Mail added in that gap
    // is too late for the first sync and raises no signal, so only the catch-up can find it.
    const auto gate = fake_->holdNext("watch");
    startWatching();
    gate->waitUntilEntered();
    addMessage(); // arrives while the watch is being set up
    gate->open();
    ASSERT_TRUE(eventually([&] { return reportCount() == 2; }));
    // The first report is delivered although it added nothing, unlike a catch-up that found
    // nothing.
    EXPECT_EQ(reports()[0].added, 0);
    EXPECT_EQ(reports()[1].added, 1);

    fake_->endWatches("INBOX");
    ASSERT_TRUE(eventually([&] { return hasEnded(); }));
    EXPECT_FALSE(endedNormally());
    {
        const std::lock_guard guard(received_->mutex);
        EXPECT_EQ(received_->error, "The server stopped reporting changes of INBOX.");
    }
    EXPECT_TRUE(eventually([&] { return fake_->watchStops() == 1; }));
    // A dropped watch ends the stream without another sync, so only the first and the catch-up
    // were made.
    EXPECT_EQ(selects(), 2U);
}

TEST_F(FolderWatchTest, ACatchUpThatResetTheFolderIsDeliveredWithNoCounts) {
    const auto gate = fake_->holdNext("watch");
    startWatching();
    gate->waitUntilEntered();
    // The folder is empty, so the reset leaves all counts at zero. The catch-up is delivered for
    // the reset alone.
    fake_->setUIDValidity("INBOX", 8);
    gate->open();
    ASSERT_TRUE(eventually([&] { return reportCount() == 2; }));
    const Report catchUp = reports()[1];
    EXPECT_TRUE(catchUp.wasReset);
    EXPECT_EQ(catchUp.added + catchUp.flagChanges + catchUp.deleted + catchUp.retabbed, 0);
}

struct Failure {
    std::string name;
    // The operation that fails, and how many of its calls pass first.
    std::string operation;
    // The test only tells 0 from more. Above 0 it waits for the first sync and the catch-up, so
    // the value that fits is 2.
    int passing;
    // Also decides whether a watch call is expected: with 0 reports the first sync failed, and the
    // watch was not asked for.
    std::size_t reportsBefore;
    bool watchStarted;
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

class FolderWatchFailures : public FolderWatchTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FolderWatchFailures, EndTheStreamWithTheErrorAndStopAWatchThatWasStarted) {
    const Failure& failure = GetParam();
    const auto failNext = [&] {
        fake_->failNext(failure.operation, std::make_exception_ptr(std::runtime_error("connection lost")));
    };
    // Has to be armed before the watch starts, as the worker may reach the failing call at once on
    // the loop thread.
    if (failure.passing == 0)
        failNext();
    startWatching();
    if (failure.passing > 0) {
        // The first sync and the catch-up pass; the sync of the first signal fails.
        ASSERT_TRUE(eventually([&] { return selects() == 2 && !syncer_->isSessionBusy(); }));
        // Armed only when the catch-up is done and the session idle, so that the failure hits the
        // sync of the signal.
        failNext();
        fake_->signalChange("INBOX");
    }
    ASSERT_TRUE(eventually([&] { return hasEnded(); }));
    EXPECT_EQ(error(), "connection lost");
    EXPECT_EQ(reportCount(), failure.reportsBefore);
    // A start that fails is recorded as a call as well, so "StartOfTheWatch" has one watch call
    // but no watch to stop.
    EXPECT_EQ(fake_->calls("watch").size(), failure.reportsBefore > 0 ? 1U : 0U);
    if (failure.watchStarted) {
        EXPECT_TRUE(eventually([&] { return fake_->watchStops() == 1; }));
    } else {
        EXPECT_EQ(fake_->openWatches("INBOX"), 0U);
        EXPECT_EQ(fake_->watchStops(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FolderWatchFailures,
                         ::testing::Values(Failure{"FirstSync", "select", 0, 0, false},
                                           Failure{"StartOfTheWatch", "watch", 0, 1, false},
                                           Failure{"SyncOfASignal", "select", 2, 1, true}),
                         [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

} // namespace
} // namespace tolvex::test
