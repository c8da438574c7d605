// Cases that every real run loop passes, shared by the tests of each loop.
#pragma once

#include "platform/async/async_stream.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/run_loop.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolvex::test {

// Posts from several threads all run on the loop, each thread's in the order posted, and never inline.
template <typename Loop> void expectPostsFromManyThreadsRunInOrderAndNeverInline() {
    Loop loop;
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

// Timers fire in due order, the same due time in the order added (also from another thread); a cancelled
// one never fires.
template <typename Loop> void expectTimersFireInDueOrderAndCancelledOnesNever() {
    using namespace std::chrono_literals;
    Loop loop;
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

// A watched pipe delivers what another thread writes and its hangup; a raised signal runs its handler.
template <typename Loop> void expectDescriptorsAndSignalsAreWatched() {
    using namespace std::chrono_literals;
    Loop loop;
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

inline Task<void> sleepOnRealClock(std::shared_ptr<std::vector<std::string>> journal) {
    using namespace std::chrono_literals;
    const auto before = currentRunLoop().now();
    co_await sleepFor(20ms);
    const auto slept = currentRunLoop().now() - before;
    journal->push_back(slept >= 20ms ? "slept long enough" : "woke early");
    const std::string fromWorker = co_await onExecutor([] { return std::string("worker result"); });
    journal->push_back(fromWorker);
    currentRunLoop().quit();
}

// A task on the loop sleeps on the loop's clock, then waits for a worker's result.
template <typename Loop> void expectTasksSleepAndCallWorkers() {
    Loop loop;
    auto journal = std::make_shared<std::vector<std::string>>();
    spawn(loop, sleepOnRealClock(journal));
    loop.run();
    EXPECT_EQ(*journal, (std::vector<std::string>{"slept long enough", "worker result"}));
}

inline Task<void> waitForReports(AsyncStream<int> stream, std::shared_ptr<int> total) {
    for (;;) {
        std::optional<int> value = co_await stream.next();
        if (!value) {
            break;
        }
        *total += *value;
    }
    currentRunLoop().quit();
}

// Values yielded on another thread wake the loop's task that reads the stream.
template <typename Loop> void expectStreamFedFromAnotherThreadWakesTheLoop() {
    using namespace std::chrono_literals;
    Loop loop;
    auto total = std::make_shared<int>(0);
    auto [stream, input] = AsyncStream<int>::make();
    spawn(loop, waitForReports(std::move(stream), total));
    std::thread producer([input = std::move(input)] {
        for (int value = 1; value <= 100; ++value) {
            input.yield(value);
            if (value % 25 == 0) {
                std::this_thread::sleep_for(1ms);
            }
        }
        input.finish();
    });
    loop.run();
    producer.join();
    EXPECT_EQ(*total, 5050);
}

} // namespace tolvex::test
