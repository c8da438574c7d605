#pragma once

#include "platform/async/run_loop.h"

#include <coroutine>

namespace tolvex {

// `co_await sleepFor(delay)` suspends the current task for `delay` on its loop's continuous clock.
// A cancelled sleep ends normally and at once: it does not throw, so check isTaskCancelled() after it when
// the task should stop. A sleep started by an already cancelled task does not wait.
class SleepAwaiter {
public:
    explicit SleepAwaiter(RunLoop::Duration delay) noexcept : delay_(delay) {}

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> frame);
    void await_resume() const noexcept {}

private:
    RunLoop::Duration delay_;
};

template <class Rep, class Period> SleepAwaiter sleepFor(std::chrono::duration<Rep, Period> delay) noexcept {
    return SleepAwaiter(std::chrono::duration_cast<RunLoop::Duration>(delay));
}

} // namespace tolvex
