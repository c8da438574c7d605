// Tasks, spawn, cancellation, sleeps and calls on worker threads, on the manual loop.
#include "platform/async/current_task.h"
#include "platform/async/manual_run_loop.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/async/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

using Journal = std::shared_ptr<std::vector<std::string>>;

// The journal is shared because each task keeps its own reference in its coroutine frame, which
// outlives the statement that spawned it, while the test reads the same vector afterwards.
Journal makeJournal() {
    return std::make_shared<std::vector<std::string>>();
}

// Both parameters are taken by value: the body first runs when the loop does, after the caller's
// temporary string is gone, so a reference parameter would dangle.
Task<void> note(Journal journal, std::string entry) {
    journal->push_back(entry);
    co_return;
}

TEST(Spawn, NeverRunsTheBodyInlineAndStartsTasksInCreationOrder) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    spawn(loop, note(journal, "first"));
    spawn(loop, note(journal, "second"));
    spawn(loop, note(journal, "third"));
    EXPECT_TRUE(journal->empty());
    loop.runUntilIdle();
    EXPECT_EQ(*journal, (std::vector<std::string>{"first", "second", "third"}));
}

Task<void> spawnChildThenNote(Journal journal) {
    spawn(currentRunLoop(), note(journal, "child"));
    journal->push_back("parent after spawn");
    co_return;
}

TEST(Spawn, FromInsideATaskTheChildStartsAfterTheCurrentStep) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    spawn(loop, spawnChildThenNote(journal));
    loop.runUntilIdle();
    EXPECT_EQ(*journal, (std::vector<std::string>{"parent after spawn", "child"}));
}

Task<int> twice(int value) {
    co_return value * 2;
}

// The co_return is never reached, but it makes the function a coroutine: the throw then goes
// through the task's promise and comes out at the co_await instead of at the call.
Task<int> failing(std::string text) {
    throw std::runtime_error(text);
    co_return 0;
}

// The first await yields 21 * 2 = 42. The second throws, so the push of `never` is skipped and the
// handler writes "caught server gone"; the exception stops there and the task ends normally.
Task<void> awaitChildren(Journal journal) {
    const int doubled = co_await twice(21);
    journal->push_back(std::to_string(doubled));
    try {
        const int never = co_await failing("server gone");
        journal->push_back(std::to_string(never));
    } catch (const std::runtime_error& error) {
        journal->push_back(std::string("caught ") + error.what());
    }
}

TEST(Task, AwaitingGivesTheResultOrRethrows) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    const TaskHandle handle = spawn(loop, awaitChildren(journal));
    loop.runUntilIdle();
    EXPECT_EQ(*journal, (std::vector<std::string>{"42", "caught server gone"}));
    EXPECT_TRUE(handle.isFinished());
}

// As in `failing`, the unreachable co_return matters: without it the throw would leave the plain
// call in the test, before spawn got a task.
Task<void> throwsOut() {
    throw std::runtime_error("nobody catches this");
    co_return;
}

TEST(Task, AnEscapingExceptionEndsOnlyThatTask) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    const TaskHandle failed = spawn(loop, throwsOut());
    spawn(loop, note(journal, "still running"));
    loop.runUntilIdle();
    EXPECT_TRUE(failed.isFinished());
    EXPECT_EQ(*journal, std::vector<std::string>{"still running"});
}

// A cancelled sleep returns just as an elapsed one does and throws nothing, so the body has to ask
// isTaskCancelled() afterwards to tell the two apart.
Task<void> sleepThenNote(Journal journal, RunLoop::Duration delay, std::string entry) {
    co_await sleepFor(delay);
    journal->push_back(entry + (isTaskCancelled() ? " cancelled" : " slept"));
}

TEST(Sleep, ACancelledSleepEndsNormallyAndAtOnce) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    const auto start = loop.now();
    const TaskHandle sleeper = spawn(loop, sleepThenNote(journal, 3600s, "long"));
    // Runs the body up to its sleep. runUntilIdle does not move the virtual clock on to the timer,
    // so the task stays suspended.
    loop.runUntilIdle();
    EXPECT_TRUE(journal->empty());
    sleeper.cancel();
    sleeper.cancel(); // idempotent
    loop.runUntilIdle();
    EXPECT_EQ(*journal, std::vector<std::string>{"long cancelled"});
    // The clock has not moved and no timer is left: the cancellation itself woke the sleeper,
    // rather than time jumping ahead by 3600 s.
    EXPECT_EQ(loop.now(), start);
    EXPECT_TRUE(sleeper.isFinished());
    EXPECT_EQ(loop.pendingTimers(), 0U);
}

TEST(Sleep, SleepersWakeInOrderOfTheirDeadlines) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    spawn(loop, sleepThenNote(journal, 5s, "five"));
    spawn(loop, sleepThenNote(journal, 1s, "one"));
    spawn(loop, sleepThenNote(journal, 3s, "three"));
    spawn(loop, sleepThenNote(journal, 3s, "three again"));
    // At 2 s only the 1 s deadline has passed. The next advance takes the clock to 12 s and wakes
    // the rest, due at 3, 3 and 5 s; the two equal deadlines keep their spawn order.
    loop.advance(2s);
    EXPECT_EQ(*journal, std::vector<std::string>{"one slept"});
    loop.advance(10s);
    EXPECT_EQ(*journal,
              (std::vector<std::string>{"one slept", "three slept", "three again slept", "five slept"}));
}

Task<void> cancelSelfThenSleep(Journal journal) {
    // cancel() only marks the running task, so the body goes on. The 60 s sleep then starts in a
    // task that is already cancelled and returns without waiting, which the unchanged clock in the
    // test shows.
    currentTask().cancel();
    journal->push_back(isTaskCancelled() ? "marked" : "not marked");
    co_await sleepFor(60s);
    journal->push_back("sleep returned");
    currentTask().cancel();
}

TEST(Cancel, FromInsideTheTaskItselfIsSafe) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    const auto start = loop.now();
    const TaskHandle handle = spawn(loop, cancelSelfThenSleep(journal));
    loop.runUntilIdle();
    EXPECT_EQ(*journal, (std::vector<std::string>{"marked", "sleep returned"}));
    EXPECT_TRUE(handle.isCancelled());
    EXPECT_TRUE(handle.isFinished());
    EXPECT_EQ(loop.now(), start);
}

// Cancelling a task that has not started does not drop it: the body still gets its turn, and its
// 10 s sleep ends without the clock moving.
TEST(Cancel, BeforeTheFirstStepTheTaskStillRunsAndSeesIt) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    const TaskHandle handle = spawn(loop, sleepThenNote(journal, 10s, "early"));
    handle.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(*journal, std::vector<std::string>{"early cancelled"});
}

TEST(TaskHandle, IsNullableCopyableAndEqualByIdentity) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    const TaskHandle none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none, TaskHandle());
    none.cancel(); // no-op
    const TaskHandle first = spawn(loop, note(journal, "a"));
    const TaskHandle second = spawn(loop, note(journal, "b"));
    const TaskHandle copy = first;
    EXPECT_TRUE(first);
    EXPECT_EQ(first, copy);
    EXPECT_NE(first, second);
    EXPECT_NE(first, none);
    EXPECT_EQ(std::hash<TaskHandle>()(first), std::hash<TaskHandle>()(copy));
    loop.runUntilIdle();
}

struct ExecutorProbe {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> sawStop{false};
    std::stop_token token; // the call's, set before `started`
};

Task<void> runBlockingCall(std::shared_ptr<ExecutorProbe> probe, Journal journal) {
    auto call = [probe](std::stop_token token) {
        // The token is a plain member, so it is written before the atomic `started`. The canceller
        // reads it only after seeing `started`, which orders the write before the read; swapped,
        // the two threads would race on it.
        probe->token = token;
        probe->started = true;
        while (!probe->release) {
            std::this_thread::sleep_for(1ms);
        }
        probe->sawStop = token.stop_requested();
        return 7;
    };
    // The task is suspended here while the call blocks a worker. Cancelling does not cut the await
    // short, so the 7 still arrives and the body sees the cancellation only afterwards.
    const int result = co_await onExecutor(std::move(call));
    journal->push_back("result " + std::to_string(result));
    journal->push_back(isTaskCancelled() ? "cancelled" : "not cancelled");
}

TEST(OnExecutor, ACallIsNotInterruptedByCancelButGetsTheStopToken) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    auto probe = std::make_shared<ExecutorProbe>();
    const TaskHandle handle = spawn(loop, runBlockingCall(probe, journal));
    std::thread canceller([probe, handle] {
        while (!probe->started) {
            std::this_thread::sleep_for(1ms);
        }
        handle.cancel();
        // The loop runs the posted cancellation, which reaches the call's token.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // The deadline keeps a lost cancellation from hanging the test: after 30 s the call is
        // released anyway, and `sawStop` stays false and fails the test.
        while (!probe->token.stop_requested() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        probe->release = true;
    });
    // Waits for the call on the worker, and runs the posted cancellation meanwhile.
    loop.runUntilIdle();
    canceller.join();
    EXPECT_EQ(*journal, (std::vector<std::string>{"result 7", "cancelled"}));
    EXPECT_TRUE(probe->sawStop);
    EXPECT_TRUE(handle.isFinished());
}

Task<void> runFailingCalls(Journal journal) {
    try {
        co_await onExecutor([] { throw std::runtime_error("disk full"); });
        journal->push_back("no throw");
    } catch (const std::runtime_error& error) {
        journal->push_back(error.what());
    }
    // The unique_ptr makes the lambda move-only, so the await below compiles only if onExecutor
    // never copies the call. The result is 5 + 1 = 6.
    auto owned = std::make_unique<int>(5);
    auto addOne = [value = std::move(owned)] { return *value + 1; };
    const int moved = co_await onExecutor(std::move(addOne));
    journal->push_back(std::to_string(moved));
    const std::string threadCheck = co_await onExecutor([] { return std::string("worker"); });
    journal->push_back(threadCheck);
}

TEST(OnExecutor, PassesOnExceptionsAndTakesMoveOnlyCalls) {
    ManualRunLoop loop;
    auto journal = makeJournal();
    spawn(loop, runFailingCalls(journal));
    loop.runUntilIdle();
    EXPECT_EQ(*journal, (std::vector<std::string>{"disk full", "6", "worker"}));
}

Task<void> countedRetries(Journal journal, std::vector<int> waits) {
    for (const int seconds : waits) {
        co_await sleepFor(std::chrono::seconds(seconds));
        const auto passed = currentRunLoop().now().time_since_epoch();
        journal->push_back(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(passed).count()));
    }
    // Ends loop.run() in the test, which moves the clock on to each sleep's deadline by itself.
    currentRunLoop().quit();
}

TEST(VirtualTime, RunsALoopWithLongWaitsInMillisecondsOfRealTime) {
    // Starting at 0 s makes the time since the epoch the running total of the waits: 30, 30 + 60 =
    // 90, then 210, 510 and 1110.
    ManualRunLoop loop(RunLoop::TimePoint(0s));
    auto journal = makeJournal();
    const auto realStart = std::chrono::steady_clock::now();
    spawn(loop, countedRetries(journal, {30, 60, 120, 300, 600}));
    loop.run();
    const auto realTime = std::chrono::steady_clock::now() - realStart;
    EXPECT_EQ(*journal, (std::vector<std::string>{"30", "90", "210", "510", "1110"}));
    EXPECT_EQ(loop.now(), RunLoop::TimePoint(1110s));
    EXPECT_LT(realTime, 500ms);
}

Task<void> sleepForever(Journal journal) {
    auto held = std::make_shared<int>(1);
    journal->push_back("asleep");
    // Nothing advances the clock, so the body never gets past this line; the loop's destruction
    // has to end the task without resuming it.
    co_await sleepFor(std::chrono::hours(1000));
    journal->push_back(std::to_string(*held));
}

TEST(RunLoop, DestroyingTheLoopReleasesTasksThatNeverEnded) {
    auto journal = makeJournal();
    TaskHandle handle;
    {
        ManualRunLoop loop;
        handle = spawn(loop, sleepForever(journal));
        loop.runUntilIdle();
    }
    EXPECT_EQ(*journal, std::vector<std::string>{"asleep"});
    EXPECT_TRUE(handle.isFinished());
    handle.cancel(); // the loop is gone: nothing to do, nothing breaks
}

// Three of the questions have a neutral answer outside a task. currentRunLoop() has none to give
// and throws, so code that may run outside tasks cannot call it unguarded.
TEST(CurrentTask, OutsideTasksThereIsNone) {
    EXPECT_FALSE(isTaskCancelled());
    EXPECT_FALSE(currentTask());
    EXPECT_FALSE(currentStopToken().stop_possible());
    EXPECT_THROW(currentRunLoop(), std::logic_error);
}

} // namespace
} // namespace tolvex
