#pragma once

#include "platform/async/current_task.h"
#include "platform/async/suspension.h"

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvex {

// A stream of values from a producer to one consuming task, with an unbounded buffer: nothing yielded is
// dropped or merged while the consumer is slow.
//
//   auto [reports, input] = AsyncStream<FolderReport>::make();
//   input.onStop([worker] { worker.cancel(); });       // the producer's stop hook
//   ... elsewhere, any thread: input.yield(report); input.finish(); or input.fail(error);
//   for (;;) { std::optional<FolderReport> report = co_await reports.next(); if (!report) break; ... }
//
// The stream ends (ends its input) when the producer finishes or fails, when every copy of the Input is
// gone, when the consuming task is cancelled and when the AsyncStream is destroyed. At that moment the stop
// hook runs once, on the thread that ended it. Values already buffered are still delivered; then next()
// gives nullopt, or rethrows the producer's failure once.
template <class T> class AsyncStream {
    struct State;

public:
    // The producer's side: copyable, usable from any thread.
    class Input {
    public:
        // False (and the value is dropped) once the stream has ended.
        bool yield(T value) const { return link_->state->yield(std::move(value)); }
        void finish() const { link_->state->end(nullptr); }
        void fail(std::exception_ptr error) const { link_->state->end(std::move(error)); }
        bool isEnded() const { return link_->state->isEnded(); }
        // Runs `hook` once when the stream ends; at once when it already has.
        void onStop(std::function<void()> hook) const { link_->state->setStopHook(std::move(hook)); }

    private:
        friend class AsyncStream;
        // One per stream, shared by the copies: the last copy to go ends the stream.
        struct Link {
            explicit Link(std::shared_ptr<State> shared) : state(std::move(shared)) {}
            Link(const Link&) = delete;
            Link& operator=(const Link&) = delete;
            ~Link() { state->end(nullptr); }
            std::shared_ptr<State> state;
        };
        explicit Input(std::shared_ptr<State> state) : link_(std::make_shared<Link>(std::move(state))) {}
        std::shared_ptr<Link> link_;
    };

    struct Pair;
    static Pair make();

    AsyncStream(AsyncStream&& other) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { close(); }

    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() {
            if (isTaskCancelled()) {
                state_->end(nullptr);
            }
            return state_->hasOutcome();
        }
        void await_suspend(std::coroutine_handle<> frame) {
            auto suspension = Suspension::begin(frame, "AsyncStream::next");
            if (!state_->park(suspension)) {
                // Something arrived in between; resume through the loop like any wake.
                suspension->resumeSoon();
                return;
            }
            suspension->onCancel([state = state_, suspension] {
                state->end(nullptr);
                suspension->resumeNow();
            });
        }
        std::optional<T> await_resume() { return state_->take(); }

    private:
        std::shared_ptr<State> state_;
    };

    // The next value; nullopt once the stream has ended and its buffer is empty. Only the one consuming
    // task calls it, one call at a time.
    NextAwaiter next() const { return NextAwaiter(state_); }

private:
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        bool ended = false;
        std::exception_ptr error;
        std::function<void()> stopHook;
        bool stopHookRan = false;
        std::shared_ptr<Suspension> waiter;

        bool yield(T value) {
            std::shared_ptr<Suspension> woken;
            {
                const std::lock_guard lock(mutex);
                if (ended) {
                    return false;
                }
                buffer.push_back(std::move(value));
                woken = std::move(waiter);
            }
            if (woken) {
                woken->resumeSoon();
            }
            return true;
        }

        void end(std::exception_ptr failure) {
            std::shared_ptr<Suspension> woken;
            std::function<void()> hook;
            {
                const std::lock_guard lock(mutex);
                if (ended) {
                    return;
                }
                ended = true;
                error = std::move(failure);
                woken = std::move(waiter);
                if (!stopHookRan) {
                    stopHookRan = true;
                    hook = std::move(stopHook);
                }
            }
            if (hook) {
                hook();
            }
            if (woken) {
                woken->resumeSoon();
            }
        }

        bool isEnded() {
            const std::lock_guard lock(mutex);
            return ended;
        }

        void setStopHook(std::function<void()> hook) {
            {
                const std::lock_guard lock(mutex);
                if (!stopHookRan) {
                    stopHook = std::move(hook);
                    return;
                }
            }
            hook();
        }

        bool hasOutcome() {
            const std::lock_guard lock(mutex);
            return !buffer.empty() || ended;
        }

        bool park(std::shared_ptr<Suspension> suspension) {
            const std::lock_guard lock(mutex);
            if (!buffer.empty() || ended) {
                return false;
            }
            waiter = std::move(suspension);
            return true;
        }

        std::optional<T> take() {
            std::exception_ptr failure;
            {
                const std::lock_guard lock(mutex);
                if (!buffer.empty()) {
                    std::optional<T> value(std::move(buffer.front()));
                    buffer.pop_front();
                    return value;
                }
                failure = std::exchange(error, nullptr);
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
            return std::nullopt;
        }
    };

    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void close() {
        if (state_) {
            state_->end(nullptr);
            state_.reset();
        }
    }

    std::shared_ptr<State> state_;
};

template <class T> struct AsyncStream<T>::Pair {
    AsyncStream<T> stream;
    typename AsyncStream<T>::Input input;
};

template <class T> typename AsyncStream<T>::Pair AsyncStream<T>::make() {
    auto state = std::make_shared<State>();
    return Pair{AsyncStream<T>(state), Input(state)};
}

} // namespace tolvex
