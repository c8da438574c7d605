#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>

namespace tolvex {

// A first-come-first-served lock for blocking code on worker threads (an account's one server session).
// Waiters are served strictly in the order they arrived; one that asks with `first` goes before everyone
// waiting at that moment. Release hands the lock straight to the first waiter, so nobody arriving in
// between can take it. Not re-entrant; waiting is not cancellable.
class FifoLock {
public:
    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    void lock(bool first = false);
    void unlock();

    // Runs `body` holding the lock and releases it however the body ends; gives the body's result or
    // passes on its exception.
    template <class Body> std::invoke_result_t<Body&> exclusive(bool first, Body&& body) {
        lock(first);
        const Release release{this};
        return body();
    }

    bool isHeld() const;
    std::size_t waiterCount() const;

private:
    struct Release {
        FifoLock* lock;
        ~Release() { lock->unlock(); }
    };

    struct Waiter {
        std::condition_variable turn;
        bool granted = false;
    };

    mutable std::mutex mutex_;
    std::deque<Waiter*> waiters_;
    bool held_ = false;
};

} // namespace tolvex
