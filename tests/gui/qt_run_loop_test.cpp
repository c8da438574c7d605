// The run loop contract on Qt's event loop: posts, timers on the boot clock, descriptors, signals, tasks.
#include "gui/qt_application.h"
#include "gui/qt_run_loop.h"
#include "platform/async/async_stream.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/post_queue.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/run_loop_cases.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

// The expectations are in a template that takes the loop type; this test only supplies QtRunLoop.
TEST(QtRunLoop, RunsPostsFromManyThreadsInOrderPerThreadAndNeverInline) {
    test::expectPostsFromManyThreadsRunInOrderAndNeverInline<QtRunLoop>();
}

TEST(QtRunLoop, TimersFireInDueOrderAndCancelledOnesNever) {
    test::expectTimersFireInDueOrderAndCancelledOnesNever<QtRunLoop>();
}

TEST(QtRunLoop, ABootClockTimerFiresOnTime) {
    QtRunLoop loop;
    // Taken before the timer is armed, so the measured wait cannot come out shorter than the real
    // one.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    loop.addTimerAfter(50ms, [&] {
        waited = std::chrono::steady_clock::now() - start;
        loop.quit();
    });
    loop.run();
    EXPECT_GE(waited, 50ms);
    // Not held back to a whole second, as a coarse timer would be (a loaded machine adds some delay).
    EXPECT_LE(waited, 500ms);
}

TEST(QtRunLoop, WatchesDescriptorsAndSignals) {
    test::expectDescriptorsAndSignalsAreWatched<QtRunLoop>();
}

TEST(QtRunLoop, RunsTasksWithSleepsAndWorkerCalls) {
    test::expectTasksSleepAndCallWorkers<QtRunLoop>();
}

// The second thread quits the loop once a Qt timer has fired. That timer can fire only while run()
// is handling Qt events, so both halves of the test depend on each other.
TEST(QtRunLoop, QuitFromAnotherThreadEndsRunAndQtEventsRunMeanwhile) {
    QtRunLoop loop;
    std::atomic<bool> quitSent = false;
    std::atomic<bool> qtTimerRan = false;
    QTimer::singleShot(1, [&] { qtTimerRan = true; });
    std::thread quitter([&] {
        // If Qt events did not run, the deadline would still end the loop, and the test would fail
        // on qtTimerRan instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!qtTimerRan && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        // Set before quit(), so a run() that returns early is caught by the check on quitSent.
        quitSent = true;
        loop.quit();
    });
    loop.run();
    EXPECT_TRUE(quitSent);
    EXPECT_TRUE(qtTimerRan);
    // The thread uses the loop and both flags by reference, so it must end before they go out of
    // scope.
    quitter.join();
}

TEST(QtRunLoop, AStreamFedFromAnotherThreadWakesTheLoop) {
    test::expectStreamFedFromAnotherThreadWakesTheLoop<QtRunLoop>();
}

// An hour is far longer than the test, so the task is still asleep when the loop is destroyed.
Task<void> sleepForever() {
    co_await sleepFor(std::chrono::hours(1));
}

TEST(QtRunLoop, DestroyingTheLoopDropsLatePostsAndTimers) {
    auto loop = std::make_unique<QtRunLoop>();
    spawn(*loop, sleepForever());
    // Posted after the task is spawned, so run() returns with the sleep timer still pending.
    loop->post([&] { loop->quit(); });
    loop->run();
    // Kept past the loop's end, as another thread might do, to post to a queue whose loop is gone.
    const auto queue = loop->postQueue();
    loop.reset();
    bool ran = false;
    EXPECT_FALSE(queue->post([&] { ran = true; }));
    // Gives a post that was wrongly passed on to Qt the chance to run before the flag is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace tolvex
