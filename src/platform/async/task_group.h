#pragma once

#include "platform/async/current_task.h"
#include "platform/async/run_loop.h"
#include "platform/async/spawn.h"
#include "platform/async/suspension.h"
#include "platform/async/task.h"
#include "platform/async/task_control.h"
#include "platform/async/task_handle.h"
#include "platform/async/task_record.h"
#include "platform/async/task_result.h"

#include <algorithm>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tolvex {

// Child tasks run side by side on the group's loop; next() gives their results in the order they finish.
// A child that fails is just one result with an error: the others go on. Cancelling the task that made
// the group (or cancelAll) cancels every child. Destroying the group cancels the children still running
// and drops their results. Made and used by one task, on its loop.
//
//   TaskGroup<int> group;
//   group.add(countUnread(store, "INBOX"));
//   for (;;) { std::optional<TaskResult<int>> done = co_await group.next(); if (!done) break; ... }
template <class T> class TaskGroup {
    struct State;

public:
    // Inside a task: on its loop, linked to its cancellation.
    TaskGroup() : TaskGroup(currentRunLoop()) {
        if (TaskRecord* const parent = TaskRuntime::current()) {
            parent_ = parent->control;
            std::weak_ptr<State> weak = state_;
            link_ = parent_->addCancelLink([weak] {
                if (auto state = weak.lock()) {
                    state->cancelAll();
                }
            });
        }
    }

    // Outside tasks: on `loop`, not linked to any task.
    explicit TaskGroup(RunLoop& loop) : loop_(&loop), state_(std::make_shared<State>()) {}

    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    ~TaskGroup() {
        if (parent_ && link_ != 0) {
            parent_->removeCancelLink(link_);
        }
        state_->cancelAll();
    }

    // Spawns `task` as a child; it starts after the current step, like any spawned task.
    void add(Task<T> task) {
        TaskHandle child = spawn(*loop_, runChild(std::move(task), state_));
        state_->adopt(std::move(child));
    }

    // How many children have not been delivered by next() yet.
    std::size_t remaining() const { return state_->remaining(); }

    void cancelAll() { state_->cancelAll(); }

    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() { return state_->hasOutcome(); }
        void await_suspend(std::coroutine_handle<> frame) {
            auto suspension = Suspension::begin(frame, "TaskGroup::next");
            if (!state_->park(suspension)) {
                suspension->resumeSoon();
            }
        }
        std::optional<TaskResult<T>> await_resume() { return state_->take(); }

    private:
        std::shared_ptr<State> state_;
    };

    // The result of the next child to finish; nullopt when no child is left. Waiting here is not ended by
    // cancellation: the cancelled children finish, and their results come here.
    NextAwaiter next() { return NextAwaiter(state_); }

private:
    struct State {
        std::mutex mutex;
        std::vector<TaskHandle> running;
        std::deque<TaskResult<T>> finished;
        std::size_t undelivered = 0;
        bool cancelled = false;
        std::shared_ptr<Suspension> waiter;

        void adopt(TaskHandle child) {
            bool cancelNow = false;
            {
                const std::lock_guard lock(mutex);
                ++undelivered;
                running.push_back(child);
                cancelNow = cancelled;
            }
            if (cancelNow) {
                child.cancel();
            }
        }

        void deliver(TaskHandle child, TaskResult<T> result) {
            std::shared_ptr<Suspension> woken;
            {
                const std::lock_guard lock(mutex);
                running.erase(std::remove(running.begin(), running.end(), child), running.end());
                finished.push_back(std::move(result));
                woken = std::move(waiter);
            }
            if (woken) {
                woken->resumeSoon();
            }
        }

        void cancelAll() {
            std::vector<TaskHandle> children;
            {
                const std::lock_guard lock(mutex);
                cancelled = true;
                children = running;
            }
            for (const auto& child : children) {
                child.cancel();
            }
        }

        std::size_t remaining() {
            const std::lock_guard lock(mutex);
            return undelivered;
        }

        bool hasOutcome() {
            const std::lock_guard lock(mutex);
            return !finished.empty() || undelivered == 0;
        }

        bool park(std::shared_ptr<Suspension> suspension) {
            const std::lock_guard lock(mutex);
            if (!finished.empty() || undelivered == 0) {
                return false;
            }
            waiter = std::move(suspension);
            return true;
        }

        std::optional<TaskResult<T>> take() {
            const std::lock_guard lock(mutex);
            if (finished.empty()) {
                return std::nullopt;
            }
            std::optional<TaskResult<T>> result(std::move(finished.front()));
            finished.pop_front();
            --undelivered;
            return result;
        }
    };

    static Task<void> runChild(Task<T> task, std::shared_ptr<State> state) {
        std::optional<TaskResult<T>> result;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace();
            } else {
                T value = co_await std::move(task);
                result.emplace(std::move(value));
            }
        } catch (...) {
            result.emplace(std::current_exception());
        }
        state->deliver(currentTask(), std::move(*result));
    }

    RunLoop* loop_;
    std::shared_ptr<State> state_;
    std::shared_ptr<TaskControl> parent_;
    std::uint64_t link_ = 0;
};

} // namespace tolvex
