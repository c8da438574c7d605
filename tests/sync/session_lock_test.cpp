// The session lock: strict arrival order, `first` at the front, hand-over on release, release on
// failure; and store-only work never waits behind a held session.
#include "syncer_test_support.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tolvex::test {
namespace {

using SessionLock = SyncerFixture<>;

// Blocks the calling thread until the syncer's lock queue holds `count` waiters.
void waitForWaiters(const AccountSyncer& syncer, std::size_t count) {
    // The 60 seconds only bound a hang; a normal run leaves the loop as soon as the count is
    // reached. ASSERT_LT returns from this helper alone, so after a timeout the calling test goes
    // on with a failure recorded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (syncer.sessionWaiterCount() < count) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waiters never queued";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Order in which lock bodies ran, written from several threads. The mutex makes an append atomic,
// so the position of an entry is the order in which the threads reached add().
class Journal {
public:
    void add(const std::string& entry) {
        const std::lock_guard guard(mutex_);
        entries_.push_back(entry);
    }
    // Returns a copy made under the mutex, so a caller can walk it without holding the lock.
    std::vector<std::string> entries() const {
        const std::lock_guard guard(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// One thread holds the session while four others queue behind it, then the holder fails. The
// waiters' order in the journal shows both the queue rule and that a throwing body hands the lock
// on.
TEST_F(SessionLock, WaitersRunInArrivalOrderWithFirstInFrontAndAFailingHolderReleases) {
    std::promise<void> holderMayFail;
    std::promise<void> holderHolds;
    Journal journal;

    // The error has to be caught inside the thread: an exception leaving a std::thread function
    // ends the process.
    std::thread holder([&] {
        try {
            syncer().exclusive(false, [&]() -> int {
                holderHolds.set_value();
                holderMayFail.get_future().wait();
                // Written while the lock is still held, so "holder" must come before the entry of
                // any waiter.
                journal.add("holder");
                throw std::runtime_error("connection lost");
            });
        } catch (const std::runtime_error& error) {
            journal.add(std::string("holder failed: ") + error.what());
        }
    });
    // Without this wait the first waiter could get the free lock and run at once instead of
    // queuing.
    holderHolds.get_future().wait();

    std::vector<std::thread> waiters;
    const auto startWaiter = [&](const std::string& name, bool first) {
        // Starting threads in order does not make them arrive in order. Each start therefore notes
        // the queue length and waits for one more: with 2 queued, it returns at 3. The count
        // cannot drop meanwhile, because the holder keeps the lock.
        const std::size_t queued = syncer().sessionWaiterCount();
        // `name` and `first` are captured by value because the thread outlives this call and its
        // parameters.
        waiters.emplace_back([&, name, first] {
            const std::string result = syncer().exclusive(first, [&] {
                journal.add(name);
                return name;
            });
            EXPECT_EQ(result, name);
        });
        waitForWaiters(syncer(), queued + 1);
    };
    startWaiter("first ordinary", false);
    startWaiter("second ordinary", false);
    startWaiter("opened message", true);
    startWaiter("third ordinary", false);
    EXPECT_EQ(syncer().sessionWaiterCount(), 4u);

    holderMayFail.set_value();
    holder.join();
    for (std::thread& waiter : waiters)
        waiter.join();

    const std::vector<std::string> entries = journal.entries();
    // The failure report may come at any point after the holder let go; the bodies' order is fixed.
    std::vector<std::string> bodies;
    // rfind with position 0 can match only at the start of the entry, so this is a prefix test.
    for (const std::string& entry : entries) {
        if (entry.rfind("holder failed", 0) != 0)
            bodies.push_back(entry);
    }
    // "opened message" arrived third but runs first among the waiters; the ordinary ones keep
    // their arrival order 1, 2, 3.
    EXPECT_EQ(bodies, (std::vector<std::string>{"holder", "opened message", "first ordinary",
                                                "second ordinary", "third ordinary"}));
    EXPECT_NE(std::find(entries.begin(), entries.end(), "holder failed: connection lost"), entries.end());
    EXPECT_FALSE(syncer().isSessionBusy());
    EXPECT_EQ(syncer().sessionWaiterCount(), 0u);
}

// Waiters that ask for the front are served last in, first out: "second body" arrives last and
// runs first, and "ordinary", the earliest, runs last.
TEST_F(SessionLock, ALaterFirstWaiterGoesBeforeAnEarlierOne) {
    std::promise<void> release;
    std::promise<void> holds;
    Journal journal;
    std::thread holder([&] {
        syncer().exclusive(false, [&] {
            holds.set_value();
            release.get_future().wait();
        });
    });
    holds.get_future().wait();
    std::vector<std::thread> waiters;
    for (const auto& [name, first] :
         {std::pair<std::string, bool>{"ordinary", false}, {"first body", true}, {"second body", true}}) {
        const std::size_t queued = syncer().sessionWaiterCount();
        // The init-captures copy both fields, since the list they refer to is gone after the loop
        // while the threads still wait.
        waiters.emplace_back(
            [&, name = name, first = first] { syncer().exclusive(first, [&] { journal.add(name); }); });
        waitForWaiters(syncer(), queued + 1);
    }
    release.set_value();
    holder.join();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"second body", "first body", "ordinary"}));
}

TEST_F(SessionLock, AFailingBodyFreesTheLockBeforeItsErrorReachesTheCaller) {
    // Starts as true so that the test also fails if nothing is thrown and the handler never runs.
    bool busyWhenCaught = true;
    try {
        syncer().exclusive(false, []() -> int { throw AccountSyncer::SyncError::unknownFolder("Gone"); });
    } catch (const AccountSyncer::SyncError& error) {
        // Read inside the handler, the first moment the caller can see the error; a lock freed any
        // later would still show as busy here.
        busyWhenCaught = syncer().isSessionBusy();
        EXPECT_EQ(error, AccountSyncer::SyncError::unknownFolder("Gone"));
    }
    EXPECT_FALSE(busyWhenCaught);
    // Free again: a second operation gets the lock at once.
    EXPECT_EQ(syncer().exclusive(false, [] { return 7; }), 7);
}

TEST_F(SessionLock, ServerFailuresOfOperationsPassThroughAndLeaveTheLockFree) {
    fake().failNext("listFolders", std::make_exception_ptr(std::runtime_error("BYE server shutting down")));
    // The inner handler checks the text and rethrows, so that EXPECT_THROW can check the type as
    // well.
    EXPECT_THROW(
        {
            try {
                syncer().refreshFolders();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "BYE server shutting down");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(SessionLock, StoreOnlyWorkDoesNotWaitBehindAHeldSession) {
    fake().addFolder({"INBOX", FolderRole::inbox, true});
    // The gate stops the refresh inside its server call, which keeps the session held while this
    // thread goes on.
    const auto gate = fake().holdNext("listFolders");
    auto refresh = std::async(std::launch::async, [&] { return syncer().refreshFolders(); });
    // Without this wait the busy check could run before the refresh has taken the lock.
    gate->waitUntilEntered();
    ASSERT_TRUE(syncer().isSessionBusy());

    // A queued server operation waits; making a row from a header does not.
    auto queued = std::async(std::launch::async, [&] { return syncer().exclusive(false, [] { return 1; }); });
    waitForWaiters(syncer(), 1);
    RemoteHeader header;
    header.uid = 5;
    header.fromAddress = "news@example.org";
    const StoredMessage row = syncer().makeStoredMessage(header, "INBOX");
    EXPECT_EQ(row.uid, 5);
    store().saveMessages({row});
    EXPECT_EQ(store().fetchUIDs(account, "INBOX"), std::set<std::int64_t>{5});
    // A wait of zero only polls. The queued operation is still pending although the store work
    // above has finished, so that work did not go through the queue.
    EXPECT_EQ(queued.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // Must come before the two get() calls, which would otherwise block for good: the refresh
    // waits for the gate and the queued operation for the refresh.
    gate->open();
    EXPECT_EQ(refresh.get().size(), 1u);
    EXPECT_EQ(queued.get(), 1);
    EXPECT_FALSE(syncer().isSessionBusy());
}

} // namespace
} // namespace tolvex::test
