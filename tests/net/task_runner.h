// Runs one Task to its end on a fresh poll loop of the calling thread, for tests: returns its result or
// rethrows what it threw.
#pragma once

#include "platform/async/poll_run_loop.h"
#include "platform/async/spawn.h"
#include "platform/async/task.h"

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace tolvex::test {

template <class T> struct TaskOutcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <class T>
Task<void> captureOutcome(Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome, RunLoop* loop) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace(true);
        } else {
            T value = co_await std::move(task);
            outcome->value.emplace(std::move(value));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    loop->quit();
}

template <class T> T runTask(Task<T> task) {
    PollRunLoop loop;
    auto outcome = std::make_shared<TaskOutcome<T>>();
    spawn(loop, captureOutcome(std::move(task), outcome, &loop));
    loop.run();
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->value);
    }
}

} // namespace tolvex::test
