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
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

TEST(QtRunLoop, RunsPostsFromManyThreadsInOrderPerThreadAndNeverInline) {
    QtRunLoop loop;
    std::vector<std::pair<int, int>> seen;
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> posters;
    for (int thread = 0; thread < threads; ++thread) {
        posters.emplace_back([&, thread] {
            for (int index = 0; index < perThread; ++index) {
                loop.post([&, thread, index] {
                    seen.emplace_back(thread, index);
                    if (static_cast<int>(seen.size()) == threads * perThread) {
                        loop.quit();
                    }
                });
            }
        });
    }
    bool ranInline = true;
    loop.post([&] { ranInline = false; });
    EXPECT_TRUE(ranInline);
    loop.run();
    for (auto& poster : posters) {
        poster.join();
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
    std::vector<int> next(threads, 0);
    for (const auto& [thread, index] : seen) {
        EXPECT_EQ(index, next[thread]++);
    }
}

TEST(QtRunLoop, TimersFireInDueOrderAndCancelledOnesNever) {
    QtRunLoop loop;
    std::vector<std::string> fired;
    const auto start = loop.now();
    loop.addTimerAfter(30ms, [&] {
        fired.push_back("30");
        loop.quit();
    });
    loop.addTimerAfter(10ms, [&] { fired.push_back("10"); });
    const auto cancelled = loop.addTimerAfter(20ms, [&] { fired.push_back("20"); });
    std::thread([&] { loop.addTimerAfter(10ms, [&] { fired.push_back("10 again"); }); }).join();
    loop.cancelTimer(cancelled);
    loop.run();
    EXPECT_EQ(fired, (std::vector<std::string>{"10", "10 again", "30"}));
    EXPECT_GE(loop.now() - start, 30ms);
}

TEST(QtRunLoop, ABootClockTimerFiresOnTime) {
    QtRunLoop loop;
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
    QtRunLoop loop;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::string received;
    RunLoop::WatchId watch = 0;
    watch = loop.watchFd(pipeEnds[0], {}, [&](RunLoop::FdReadiness ready) {
        char buffer[16];
        const auto count = read(pipeEnds[0], buffer, sizeof buffer);
        if (count > 0) {
            received.append(buffer, static_cast<std::size_t>(count));
        }
        if (ready.hangup || count == 0) {
            loop.unwatchFd(watch);
            raise(SIGWINCH);
        }
    });
    bool resized = false;
    loop.onSignal(SIGWINCH, [&] {
        resized = true;
        loop.quit();
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(write(pipeEnds[1], "keys", 4), 4);
        close(pipeEnds[1]);
    });
    loop.run();
    writer.join();
    close(pipeEnds[0]);
    EXPECT_EQ(received, "keys");
    EXPECT_TRUE(resized);
}

TEST(QtRunLoop, RunsTasksWithSleepsAndWorkerCalls) {
    test::expectTasksSleepAndCallWorkers<QtRunLoop>();
}

TEST(QtRunLoop, QuitFromAnotherThreadEndsRunAndQtEventsRunMeanwhile) {
    QtRunLoop loop;
    std::atomic<bool> quitSent = false;
    std::atomic<bool> qtTimerRan = false;
    QTimer::singleShot(1, [&] { qtTimerRan = true; });
    std::thread quitter([&] {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!qtTimerRan && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        quitSent = true;
        loop.quit();
    });
    loop.run();
    EXPECT_TRUE(quitSent);
    EXPECT_TRUE(qtTimerRan);
    quitter.join();
}

TEST(QtRunLoop, AStreamFedFromAnotherThreadWakesTheLoop) {
    test::expectStreamFedFromAnotherThreadWakesTheLoop<QtRunLoop>();
}

Task<void> sleepForever() {
    co_await sleepFor(std::chrono::hours(1));
}

TEST(QtRunLoop, DestroyingTheLoopDropsLatePostsAndTimers) {
    auto loop = std::make_unique<QtRunLoop>();
    spawn(*loop, sleepForever());
    loop->post([&] { loop->quit(); });
    loop->run();
    const auto queue = loop->postQueue();
    loop.reset();
    bool ran = false;
    EXPECT_FALSE(queue->post([&] { ran = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace tolvex
