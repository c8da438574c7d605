// AsyncStream: buffering, ending, cancellation and the producer's stop hook.
#include "platform/async/async_stream.h"
#include "platform/async/current_task.h"
#include "platform/async/manual_run_loop.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

using Received = std::shared_ptr<std::vector<std::string>>;

// Writes down everything the stream gives, including how it ended, so the tests can compare one
// list. It takes the stream by value, so the stream lives as long as this task.
Task<void> consume(AsyncStream<int> stream, Received received) {
    try {
        for (;;) {
            std::optional<int> value = co_await stream.next();
            // Both a finished stream and a cancelled consumer give an empty optional; only the
            // question after the loop tells them apart.
            if (!value) {
                break;
            }
            received->push_back(std::to_string(*value));
        }
        received->push_back(isTaskCancelled() ? "end (cancelled)" : "end");
    } catch (const std::runtime_error& error) {
        received->push_back(std::string("error: ") + error.what());
    }
}

TEST(Stream, DeliversEverythingYieldedThenEnds) {
    ManualRunLoop loop;
    auto received = std::make_shared<std::vector<std::string>>();
    auto [stream, input] = AsyncStream<int>::make();
    // Yielded before there is a consumer, so the values have to be buffered.
    input.yield(1);
    input.yield(2);
    spawn(loop, consume(std::move(stream), received));
    loop.runUntilIdle();
    input.yield(3);
    loop.runUntilIdle();
    EXPECT_EQ(*received, (std::vector<std::string>{"1", "2", "3"}));
    input.finish();
    // After finish a value is refused and false tells the producer so; the 4 does not appear in
    // the list below.
    EXPECT_FALSE(input.yield(4));
    loop.runUntilIdle();
    EXPECT_EQ(*received, (std::vector<std::string>{"1", "2", "3", "end"}));
}

TEST(Stream, DeliversQueuedItemsThenEndsWhenCancelledAndCallsTheStopHook) {
    ManualRunLoop loop;
    auto received = std::make_shared<std::vector<std::string>>();
    auto stops = std::make_shared<int>(0);
    auto [stream, input] = AsyncStream<int>::make();
    input.onStop([stops] { ++*stops; });
    const TaskHandle consumer = spawn(loop, consume(std::move(stream), received));
    // Brings the consumer to its wait on an empty stream before the values are sent.
    loop.runUntilIdle();
    input.yield(1);
    input.yield(2);
    // The two queued values are still delivered; cancellation ends the stream behind them and does
    // not throw them away.
    consumer.cancel(); // before the consumer had a chance to take them
    loop.runUntilIdle();
    EXPECT_EQ(*received, (std::vector<std::string>{"1", "2", "end (cancelled)"}));
    EXPECT_EQ(*stops, 1);
    EXPECT_TRUE(input.isEnded());
    EXPECT_FALSE(input.yield(3));
    // Finishing a stream that has already ended changes nothing, so the hook is not called a
    // second time.
    input.finish();
    EXPECT_EQ(*stops, 1);
}

TEST(Stream, CancellingAWaitingConsumerEndsItAtOnce) {
    ManualRunLoop loop;
    auto received = std::make_shared<std::vector<std::string>>();
    auto stops = std::make_shared<int>(0);
    auto [stream, input] = AsyncStream<int>::make();
    input.onStop([stops] { ++*stops; });
    const TaskHandle consumer = spawn(loop, consume(std::move(stream), received));
    loop.runUntilIdle();
    // Nothing is queued, so the waiting next returns empty without any further call from the
    // producer.
    consumer.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(*received, std::vector<std::string>{"end (cancelled)"});
    EXPECT_EQ(*stops, 1);
    EXPECT_TRUE(consumer.isFinished());
}

TEST(Stream, AFailureComesAfterTheBufferedValues) {
    ManualRunLoop loop;
    auto received = std::make_shared<std::vector<std::string>>();
    auto [stream, input] = AsyncStream<int>::make();
    input.yield(5);
    // The error takes its place behind the buffered 5 and is thrown by next only when that value
    // has been taken.
    input.fail(std::make_exception_ptr(std::runtime_error("connection dropped")));
    spawn(loop, consume(std::move(stream), received));
    loop.runUntilIdle();
    EXPECT_EQ(*received, (std::vector<std::string>{"5", "error: connection dropped"}));
}

TEST(Stream, DroppingTheConsumerStopsTheProducerAndLosingTheProducerEndsTheStream) {
    auto stops = std::make_shared<int>(0);
    {
        auto [stream, input] = AsyncStream<int>::make();
        input.onStop([stops] { ++*stops; });
        // Never consumed: a value left in the buffer must not keep the stream alive or hold back
        // the hook when the block ends.
        input.yield(1);
    }
    EXPECT_EQ(*stops, 1);

    ManualRunLoop loop;
    auto received = std::make_shared<std::vector<std::string>>();
    // Kept as one object so that the stream can be moved out now and the producer's end later.
    auto made = AsyncStream<int>::make();
    spawn(loop, consume(std::move(made.stream), received));
    {
        // Takes over the only producer end and drops it at the end of the block without calling
        // finish. The consumer has not run yet and still gets the 9 before the end.
        const auto lastInput = std::move(made.input);
        lastInput.yield(9);
    }
    loop.runUntilIdle();
    EXPECT_EQ(*received, (std::vector<std::string>{"9", "end"}));
}

TEST(Stream, AStopHookSetAfterTheEndRunsAtOnce) {
    auto [stream, input] = AsyncStream<int>::make();
    input.finish();
    bool ran = false;
    // A producer that sets its hook late would otherwise never learn that the stream is over.
    input.onStop([&ran] { ran = true; });
    EXPECT_TRUE(ran);
}

// The shape of a folder watch: a worker task feeds the stream, and the consumer going away stops it.
Task<void> watchWorker(AsyncStream<int>::Input input, std::shared_ptr<int> syncs) {
    while (!isTaskCancelled()) {
        ++*syncs;
        input.yield(*syncs);
        // Cancellation wakes this sleep early, and the loop condition then ends the worker without
        // another sync.
        co_await sleepFor(30s);
    }
    input.finish();
}

Task<void> takeTwoReports(AsyncStream<int> stream, Received received) {
    // Returns after two values although the stream has not ended; the stream is destroyed with
    // this task, which sets off the stop hook.
    for (int taken = 0; taken < 2; ++taken) {
        std::optional<int> report = co_await stream.next();
        if (!report) {
            break;
        }
        received->push_back(std::to_string(*report));
    }
}

TEST(Stream, AConsumerThatGoesAwayCancelsTheWorkerThroughTheStopHook) {
    ManualRunLoop loop;
    auto received = std::make_shared<std::vector<std::string>>();
    auto syncs = std::make_shared<int>(0);
    auto [stream, input] = AsyncStream<int>::make();
    // The worker gets a copy of the producer's end, so this one stays usable for setting the hook.
    const TaskHandle worker = spawn(loop, watchWorker(input, syncs));
    // The hook needs the worker's handle, so it can only be set once the worker has been spawned.
    input.onStop([worker] { worker.cancel(); });
    spawn(loop, takeTwoReports(std::move(stream), received));
    // Reports come at 0 and 30 seconds, then the consumer is gone and the worker is cancelled in
    // its second sleep. Left running, it would reach 21 syncs in ten minutes.
    loop.advance(10min);
    EXPECT_EQ(*received, (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(worker.isFinished());
    EXPECT_EQ(*syncs, 2);
    // The cancelled sleep must take its timer with it.
    EXPECT_EQ(loop.pendingTimers(), 0U);
}

TEST(Stream, AProducerOnAnotherThreadLosesNothing) {
    ManualRunLoop loop;
    auto received = std::make_shared<std::vector<std::string>>();
    auto [stream, input] = AsyncStream<int>::make();
    constexpr int count = 2000;
    // The producer's end moves into the thread, so no other copy is left here.
    std::thread producer([input = std::move(input)] {
        for (int value = 0; value < count; ++value) {
            input.yield(value);
        }
        input.finish();
    });
    spawn(loop, consume(std::move(stream), received));
    // The loop becomes idle whenever the producer is slower, so it is run again until the end has
    // arrived. The consumer runs on this thread, so the list needs no lock.
    while (received->empty() || received->back() != "end") {
        loop.runUntilIdle();
        std::this_thread::yield();
    }
    producer.join();
    // The values plus the final "end". A wrong size stops the test before the loop below indexes
    // into the list.
    ASSERT_EQ(received->size(), static_cast<std::size_t>(count + 1));
    for (int value = 0; value < count; ++value) {
        EXPECT_EQ((*received)[value], std::to_string(value));
    }
}

} // namespace
} // namespace tolvex
