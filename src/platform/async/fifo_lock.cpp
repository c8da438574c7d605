/*
 * Passes ownership between threads through a queue of waiters that live on the blocked threads'
 * own stacks. held_ stays true across a handover, so a newcomer has to queue.
 */
#include "platform/async/fifo_lock.h"

namespace tolvex {

void FifoLock::lock(bool first) {
    std::unique_lock guard(mutex_);
    if (!held_) {
        held_ = true;
        return;
    }
    Waiter waiter;
    if (first) {
        waiters_.push_front(&waiter);
    } else {
        waiters_.push_back(&waiter);
    }
    waiter.turn.wait(guard, [&] { return waiter.granted; });
}

void FifoLock::unlock() {
    const std::lock_guard guard(mutex_);
    if (waiters_.empty()) {
        held_ = false;
        return;
    }
    Waiter* const next = waiters_.front();
    waiters_.pop_front();
    // Granted and notified under mutex_, so the waiter cannot return and destroy its condition
    // variable before notify_one is done.
    next->granted = true;
    next->turn.notify_one();
}

bool FifoLock::isHeld() const {
    const std::lock_guard guard(mutex_);
    return held_;
}

std::size_t FifoLock::waiterCount() const {
    const std::lock_guard guard(mutex_);
    return waiters_.size();
}

} // namespace tolvex
