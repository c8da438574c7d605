// Cases that every real run loop passes, shared by the tests of each loop.
#pragma once

#include "platform/async/async_stream.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::test {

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
