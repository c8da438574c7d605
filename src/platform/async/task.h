#pragma once

#include "platform/async/task_runtime.h"

#include <coroutine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tolvex {

template <class T> class Task;

class TaskPromiseBase {
public:
    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> frame) noexcept {
            TaskPromiseBase& promise = frame.promise();
            if (promise.continuation_) {
                return promise.continuation_;
            }
            if (promise.root_ != nullptr) {
                TaskRuntime::finish(promise.root_, promise.error_);
            }
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error_ = std::current_exception(); }

    std::coroutine_handle<> continuation_;
    std::exception_ptr error_;
    TaskRecord* root_ = nullptr;
};

template <class T> class TaskPromise : public TaskPromiseBase {
public:
    Task<T> get_return_object() noexcept;
    void return_value(T value) { value_.emplace(std::move(value)); }

    T takeResult() {
        if (error_) {
            std::rethrow_exception(error_);
        }
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
};

template <> class TaskPromise<void> : public TaskPromiseBase {
public:
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}

    void takeResult() {
        if (error_) {
            std::rethrow_exception(error_);
        }
    }
};

// A lazy coroutine: nothing of its body runs until it is awaited (by another task) or spawned. Awaiting it
// runs it inline as part of the awaiting task (same loop, same cancellation) and gives its result or
// rethrows its exception. A Task can be awaited once; it owns its frame and is move-only.
//
// Task bodies take their parameters by value (no references, string_view or span) and are never
// capturing lambdas: the frame outlives the caller's arguments. In a co_await expression pass only named
// locals, literals and plain constructor calls: g++ 12 destroys a capturing lambda, a braced aggregate
// (`FolderKey{account, name}`) or an initializer list written there twice. Build those in a named local
// first, and keep to one co_await per statement with its result in a named local.
template <class T = void> class [[nodiscard]] Task {
public:
    using promise_type = TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() noexcept = default;
    explicit Task(Handle frame) noexcept : frame_(frame) {}
    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    bool isValid() const noexcept { return static_cast<bool>(frame_); }

    struct Awaiter {
        Handle frame;
        bool await_ready() const noexcept { return !frame || frame.done(); }
        std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
            frame.promise().continuation_ = awaiting;
            return frame;
        }
        T await_resume() {
            if (!frame) {
                throw std::logic_error("an empty Task was awaited");
            }
            return frame.promise().takeResult();
        }
    };

    Awaiter operator co_await() && noexcept { return Awaiter{frame_}; }
    Awaiter operator co_await() & noexcept { return Awaiter{frame_}; }

    // Gives up the frame (for spawn).
    Handle release() noexcept { return std::exchange(frame_, {}); }

private:
    void reset() noexcept {
        if (frame_) {
            frame_.destroy();
            frame_ = {};
        }
    }

    Handle frame_;
};

template <class T> Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

} // namespace tolvex
