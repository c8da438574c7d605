// The poll loop against the real kernel objects, and the manual loop's driving calls.
#include "platform/async/async_stream.h"
#include "platform/async/current_task.h"
#include "platform/async/manual_run_loop.h"
#include "platform/async/on_executor.h"
#include "platform/async/poll_run_loop.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/run_loop_cases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

TEST(PollRunLoop, RunsPostsFromManyThreadsInOrderPerThreadAndNeverInline) {
    // The case itself is shared and takes the loop type as its template argument, so what is
    // expected here is not tied to this loop.
    test::expectPostsFromManyThreadsRunInOrderAndNeverInline<PollRunLoop>();
}

TEST(PollRunLoop, TimersFireInDueOrderAndCancelledOnesNever) {
    test::expectTimersFireInDueOrderAndCancelledOnesNever<PollRunLoop>();
}

TEST(PollRunLoop, WatchesDescriptorsAndSignals) {
    test::expectDescriptorsAndSignalsAreWatched<PollRunLoop>();
}

TEST(PollRunLoop, RunsTasksWithSleepsAndWorkerCalls) {
    test::expectTasksSleepAndCallWorkers<PollRunLoop>();
}

TEST(PollRunLoop, QuitFromAnotherThreadEndsRun) {
    PollRunLoop loop;
    // Atomic because the other thread writes it while this one is in run.
    std::atomic<bool> quitSent = false;
    std::thread quitter([&] {
        std::this_thread::sleep_for(10ms);
        // Set before quit: if run returned on its own earlier, the flag would still be false and
        // the check below would fail.
        quitSent = true;
        loop.quit();
    });
    loop.run();
    // run ends for the quit alone, not on its own.
    EXPECT_TRUE(quitSent);
    // Needed on every path out of the test, since destroying a thread that was not joined ends the
    // program.
    quitter.join();
}

TEST(PollRunLoop, AStreamFedFromAnotherThreadWakesTheLoop) {
    test::expectStreamFedFromAnotherThreadWakesTheLoop<PollRunLoop>();
}

TEST(ManualRunLoop, AdvanceFiresEachTimerAtItsOwnTime) {
    // Starting at zero makes the time since the epoch equal to the seconds advanced.
    ManualRunLoop loop(RunLoop::TimePoint(0s));
    std::vector<long> firedAt;
    auto record = [&] {
        firedAt.push_back(
            std::chrono::duration_cast<std::chrono::seconds>(loop.now().time_since_epoch()).count());
    };
    loop.addTimerAfter(5s, record);
    // Fires at 15 and adds a timer for 16, which still lies within the advance to 20. The advance
    // must therefore look for due timers again after each handler.
    loop.addTimerAfter(15s, [&] {
        record();
        loop.addTimerAfter(1s, record);
    });
    loop.addTimerAfter(60s, record);
    loop.advance(20s);
    EXPECT_EQ(firedAt, (std::vector<long>{5, 15, 16}));
    // The clock ends at the requested time, not at 16, when the last timer fired.
    EXPECT_EQ(loop.now(), RunLoop::TimePoint(20s));
    EXPECT_EQ(loop.pendingTimers(), 1U);
    // Jumps straight from 20 to 60, however far that is; with no timer left the next call returns
    // false.
    EXPECT_TRUE(loop.advanceToNextTimer());
    EXPECT_EQ(firedAt.back(), 60);
    EXPECT_FALSE(loop.advanceToNextTimer());
}

TEST(ManualRunLoop, RaisedSignalsRunTheirHandler) {
    ManualRunLoop loop;
    int terms = 0;
    loop.onSignal(SIGTERM, [&] { ++terms; });
    loop.raiseSignal(SIGTERM);
    // Raising only notes the signal. The handler runs when the loop does, as it would for a real
    // signal, and not inside raiseSignal.
    EXPECT_EQ(terms, 0);
    loop.runUntilIdle();
    EXPECT_EQ(terms, 1);
}

} // namespace
} // namespace tolvex
