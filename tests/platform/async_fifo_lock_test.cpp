// FifoLock: strict arrival order, the `first` priority, release on failure; the worker pool.
#include "platform/async/fifo_lock.h"
#include "platform/async/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

// Records who ran, in order; waiters are started one at a time and each is seen queued before the next
// one starts, so the arrival order is known.
class LockScenario {
public:
    // Another thread must hold the lock or this one must have locked it before the call. With a
    // free lock the new thread would run at once, might never be seen as queued, and the wait
    // below would not end.
    void startWaiter(std::string name, bool first, bool fails = false) {
        // Read before the thread starts; read afterwards, it might already include the new waiter.
        const std::size_t queuedBefore = lock.waiterCount();
        threads.emplace_back([this, name, first, fails] {
            try {
                lock.exclusive(first, [&] {
                    record(name);
                    if (fails) {
                        throw std::runtime_error(name + " failed");
                    }
                    // Gives the body a result type other than void; the value is not used.
                    return 0;
                });
            } catch (const std::runtime_error&) {
                // Written after exclusive has been left, so the next waiter may already be
                // running. The place of this entry relative to that waiter's is therefore not
                // fixed.
                record(name + " passed its failure on");
            }
        });
        while (lock.waiterCount() == queuedBefore) {
            std::this_thread::sleep_for(100us);
        }
    }

    void joinAll() {
        // The lock must have been released first, or the waiters never finish. Skipping the join
        // would end the program when the threads are destroyed.
        for (auto& thread : threads) {
            thread.join();
        }
    }

    std::vector<std::string> order() {
        // Returns a copy made under the mutex, so the caller can read it without a lock.
        const std::lock_guard guard(mutex);
        return ran;
    }

    FifoLock lock;

private:
    void record(std::string entry) {
        const std::lock_guard guard(mutex);
        ran.push_back(std::move(entry));
    }

    // Guards the record alone and is separate from the lock under test, because the failure entry
    // is written without holding that lock.
    std::mutex mutex;
    std::vector<std::string> ran;
    std::vector<std::thread> threads;
};

TEST(FifoLock, ServesWaitersStrictlyInArrivalOrder) {
    LockScenario scenario;
    scenario.lock.lock(); // the holder
    for (int index = 0; index < 8; ++index) {
        scenario.startWaiter("w" + std::to_string(index), false);
    }
    scenario.lock.unlock();
    scenario.joinAll();
    EXPECT_EQ(scenario.order(), (std::vector<std::string>{"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7"}));
    EXPECT_FALSE(scenario.lock.isHeld());
}

TEST(FifoLock, AFirstWaiterGoesBeforeThoseWaitingAndALaterFirstBeforeIt) {
    LockScenario scenario;
    scenario.lock.lock();
    scenario.startWaiter("ordinary 1", false);
    scenario.startWaiter("ordinary 2", false);
    // A first waiter goes to the very front, so the queue becomes body fetch, 1, 2 and then later
    // body fetch, body fetch, 1, 2. Ordinary 3 joins at the end.
    scenario.startWaiter("body fetch", true);
    scenario.startWaiter("later body fetch", true);
    scenario.startWaiter("ordinary 3", false);
    scenario.lock.unlock();
    scenario.joinAll();
    EXPECT_EQ(scenario.order(), (std::vector<std::string>{"later body fetch", "body fetch", "ordinary 1",
                                                          "ordinary 2", "ordinary 3"}));
}

TEST(FifoLock, AFailingHolderReleasesBeforeItsFailureReachesTheCaller) {
    LockScenario scenario;
    scenario.lock.lock();
    scenario.startWaiter("fails", false, true);
    scenario.startWaiter("next", false);
    scenario.lock.unlock();
    scenario.joinAll();
    const auto order = scenario.order();
    // Only the count and the first entry are fixed; "next" and the passed-on failure may come in
    // either order.
    ASSERT_EQ(order.size(), 3U);
    EXPECT_EQ(order[0], "fails");
    EXPECT_FALSE(scenario.lock.isHeld());
    EXPECT_EQ(scenario.lock.waiterCount(), 0U);

    FifoLock alone;
    // The same release without anyone waiting: the lock must become free, not be handed on.
    EXPECT_THROW(alone.exclusive(false, []() -> int { throw std::runtime_error("no server"); }),
                 std::runtime_error);
    EXPECT_FALSE(alone.isHeld());
}

TEST(FifoLock, GivesTheBodysResult) {
    FifoLock lock;
    const std::string result = lock.exclusive(false, [] { return std::string("INBOX"); });
    EXPECT_EQ(result, "INBOX");
    // A body without a result must compile and release as well.
    lock.exclusive(true, [] {});
    EXPECT_FALSE(lock.isHeld());
}

TEST(ThreadPool, GrowsSoThatJobsBlockedOnEachOtherAllRun) {
    constexpr int jobs = 12;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    std::atomic<int> finished{0};
    {
        // Declared after the mutex, the condition and the counters, so the pool is destroyed first
        // and its jobs never use dead variables.
        ThreadPool pool(jobs);
        for (int job = 0; job < jobs; ++job) {
            pool.submit([&] {
                std::unique_lock lock(mutex);
                ++started;
                // Wakes all waiting jobs, as it is the twelfth start that makes the condition true
                // for every one of them. The wait gives up the mutex meanwhile, so further jobs
                // can count themselves.
                changed.notify_all();
                // Each job waits until all have started: a pool that did not grow would hang here.
                changed.wait(lock, [&] { return started == jobs; });
                ++finished;
            });
        }
    } // joins
    EXPECT_EQ(finished.load(), jobs);
}

} // namespace
} // namespace tolvex
