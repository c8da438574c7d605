#pragma once

#include <csignal>
#include <functional>
#include <map>
#include <mutex>

namespace tolvex {

// The signals a run loop handles, through one signalfd: each signal added is blocked for the calling
// thread and joins the descriptor's set; the loop watches the descriptor and dispatches. Thread-safe.
class SignalHandlers {
public:
    SignalHandlers();
    ~SignalHandlers();
    SignalHandlers(const SignalHandlers&) = delete;
    SignalHandlers& operator=(const SignalHandlers&) = delete;

    // Sets the handler of `signal` (replacing one set before); returns the descriptor. Throws
    // std::system_error when the descriptor cannot be made.
    int add(int signal, std::function<void()> handler);
    // The descriptor; -1 before the first signal is added.
    int fd() const;
    // Runs the handlers of the signals the descriptor has pending; a failing handler is logged.
    void dispatch();

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    sigset_t set_{};
    std::map<int, std::function<void()>> handlers_;
};

} // namespace tolvex
