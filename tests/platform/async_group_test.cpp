// TaskGroup: completion order, failures, cancellation.
#include "platform/async/current_task.h"
#include "platform/async/manual_run_loop.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "platform/async/task_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace tolvex {
namespace {

using Journal = std::shared_ptr<std::vector<std::string>>;

// A cancelled sleep returns early without throwing, so the task has to ask for cancellation
// itself. That question comes before the failure, so a cancelled child reports its cancellation
// even if it was meant to fail.
Task<std::string> finishAfter(int seconds, std::string name, bool fails) {
    co_await sleepFor(std::chrono::seconds(seconds));
    if (isTaskCancelled()) {
        co_return name + " cancelled";
    }
    if (fails) {
        throw std::runtime_error(name + " failed");
    }
    co_return name;
}

Task<void> collect(Journal journal) {
    TaskGroup<std::string> group;
    group.add(finishAfter(30, "slow", false));
    group.add(finishAfter(10, "fast", false));
    group.add(finishAfter(20, "broken", true));
    group.add(finishAfter(40, "slowest", false));
    for (;;) {
        // Waits for whichever child ends next; an empty optional means that no child is left.
        std::optional<TaskResult<std::string>> done = co_await group.next();
        if (!done) {
            break;
        }
        if (done->succeeded()) {
            journal->push_back(done->value());
        } else {
            try {
                // Reading the value of a failed result throws the child's own exception again,
                // which is how its text is reached.
                done->value();
            } catch (const std::runtime_error& error) {
                journal->push_back(std::string("error: ") + error.what());
            }
        }
    }
    journal->push_back("group empty, " + std::to_string(group.remaining()) + " left");
}

TEST(TaskGroup, DeliversResultsInCompletionOrderAndAFailureDoesNotCancelTheOthers) {
    ManualRunLoop loop;
    auto journal = std::make_shared<std::vector<std::string>>();
    spawn(loop, collect(journal));
    // Long enough for the longest child. They sleep side by side and end at 10, 20, 30 and 40
    // seconds, which gives the order below; one after another they would need exactly these 100
    // seconds and arrive as added.
    loop.advance(100s);
    EXPECT_EQ(*journal, (std::vector<std::string>{"fast", "error: broken failed", "slow", "slowest",
                                                  "group empty, 0 left"}));
}

Task<void> collectUntilCancelled(Journal journal) {
    TaskGroup<std::string> group;
    group.add(finishAfter(300, "a", false));
    group.add(finishAfter(600, "b", false));
    for (;;) {
        // Keeps delivering after the owner is cancelled, so the loop still collects what both
        // children return.
        std::optional<TaskResult<std::string>> done = co_await group.next();
        if (!done) {
            break;
        }
        journal->push_back(done->value());
    }
}

TEST(TaskGroup, CancellingTheOwnerCancelsTheChildren) {
    ManualRunLoop loop;
    auto journal = std::make_shared<std::vector<std::string>>();
    const auto start = loop.now();
    const TaskHandle owner = spawn(loop, collectUntilCancelled(journal));
    // Lets the owner start its children and wait in next before the cancel arrives.
    loop.runUntilIdle();
    owner.cancel();
    loop.runUntilIdle();
    EXPECT_EQ(*journal, (std::vector<std::string>{"a cancelled", "b cancelled"}));
    EXPECT_TRUE(owner.isFinished());
    // The clock has not moved, so the sleeps of 300 and 600 seconds were ended by the cancel and
    // did not run out.
    EXPECT_EQ(loop.now(), start);
}

Task<void> sleepAndRecord(Journal journal) {
    co_await sleepFor(std::chrono::hours(1));
    journal->push_back(isTaskCancelled() ? "child cancelled" : "child slept");
}

Task<void> abandonGroup(Journal journal) {
    TaskGroup<void> group;
    // The child sleeps for an hour but the owner ends after one second, and its local group is
    // destroyed with it. The child holds its own reference to the journal, so it can still write
    // there.
    group.add(sleepAndRecord(journal));
    co_await sleepFor(1s);
    journal->push_back("owner done");
}

TEST(TaskGroup, DestroyingTheGroupCancelsChildrenStillRunning) {
    ManualRunLoop loop;
    auto journal = std::make_shared<std::vector<std::string>>();
    spawn(loop, abandonGroup(journal));
    // Far less than the child's hour, so its entry can only come from the cancellation.
    loop.advance(2s);
    EXPECT_EQ(*journal, (std::vector<std::string>{"owner done", "child cancelled"}));
}

TEST(TaskGroup, OutsideATaskItRunsOnTheGivenLoop) {
    ManualRunLoop loop;
    auto journal = std::make_shared<std::vector<std::string>>();
    // There is no current task to take a loop from, so it is passed in. The loop is declared first
    // and thus outlives the group.
    TaskGroup<void> group(loop);
    group.add(sleepAndRecord(journal));
    // The child counts from the moment it is added, before the loop has run.
    EXPECT_EQ(group.remaining(), 1U);
    loop.advance(std::chrono::hours(2));
    EXPECT_EQ(*journal, std::vector<std::string>{"child slept"});
}

} // namespace
} // namespace tolvex
