#pragma once

#include "platform/async/post_queue.h"
#include "platform/async/run_loop.h"
#include "platform/async/suspension.h"
#include "platform/async/thread_pool.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace tolvex {

template <class Call>
using ExecutorResultOf =
    std::conditional_t<std::is_invocable_v<Call&, std::stop_token>,
                       std::invoke_result<Call&, std::stop_token>, std::invoke_result<Call&>>::type;

// `co_await onExecutor(call)` runs the blocking `call` on a worker thread and resumes the current task on
// its loop with the call's result, or rethrows what the call threw. `call` is taken by value and may
// accept a std::stop_token: the token of the current task, which turns stopped when the task is
// cancelled. Cancelling never interrupts the call or the wait for it: the task resumes only once the call
// has returned. Capture by value; the call runs on another thread.
//
// g++ 12 destroys a capturing lambda written inside a co_await expression twice, so name it first:
//   auto load = [store, id] { return store->fetchBody(id); };
//   StoredBody body = co_await onExecutor(std::move(load));
template <class Call> class ExecutorAwaiter {
public:
    using Result = ExecutorResultOf<Call>;
    static_assert(!std::is_reference_v<Result>, "an executor call must return a value, not a reference");

    ExecutorAwaiter(ThreadPool& pool, Call call) : pool_(&pool), call_(std::move(call)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> frame) {
        auto suspension = Suspension::begin(frame, "onExecutor");
        auto outcome = outcome_;
        std::stop_token token = suspension->stopToken();
        const std::shared_ptr<PostQueue>& queue = suspension->loop().postQueue();
        queue->expectPost();
        // Held by a shared pointer so that move-only calls fit in the pool's job, and released on the
        // worker before the task resumes.
        auto held = std::make_shared<Call>(std::move(call_));
        pool_->submit([held, outcome, token = std::move(token), suspension]() mutable {
            try {
                if constexpr (std::is_void_v<Result>) {
                    invoke(*held, token);
                    outcome->value.emplace();
                } else {
                    outcome->value.emplace(invoke(*held, token));
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            // The result (a thrown exception too) is released by the task on its loop, never here
            // after the task has gone on with it.
            held.reset();
            outcome.reset();
            suspension->resumeSoonExpected();
        });
    }

    Result await_resume() {
        if (outcome_->error) {
            std::rethrow_exception(outcome_->error);
        }
        if constexpr (!std::is_void_v<Result>) {
            return std::move(*outcome_->value);
        }
    }

private:
    struct Empty {};
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<Result>, Empty, Result>> value;
        std::exception_ptr error;
    };

    static decltype(auto) invoke(Call& call, const std::stop_token& token) {
        if constexpr (std::is_invocable_v<Call&, std::stop_token>) {
            return call(token);
        } else {
            return call();
        }
    }

    ThreadPool* pool_;
    Call call_;
    std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

// On the shared pool.
template <class Call> ExecutorAwaiter<std::decay_t<Call>> onExecutor(Call&& call) {
    return ExecutorAwaiter<std::decay_t<Call>>(ThreadPool::shared(), std::forward<Call>(call));
}

template <class Call> ExecutorAwaiter<std::decay_t<Call>> onExecutor(ThreadPool& pool, Call&& call) {
    return ExecutorAwaiter<std::decay_t<Call>>(pool, std::forward<Call>(call));
}

} // namespace tolvex
