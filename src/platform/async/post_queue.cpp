/*
 * Moves work from any thread to the loop under one mutex, with two ways to rouse the consumer: the
 * wake function for a loop that sleeps elsewhere, and changed_ for one blocked in waitForWork.
 * closed_ is final, while interrupted_ is remembered until a wait consumes it, so an interrupt
 * sent before the wait still counts.
 */
#include "platform/async/post_queue.h"

#include <utility>

namespace tolvex {

PostQueue::PostQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

bool PostQueue::post(std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        if (!closed_) {
            work_.push_back(std::move(work));
            if (wake_) {
                wake_();
            }
            changed_.notify_all();
            return true;
        }
    }
    // Dropped outside the lock: destroying the work may post again.
    work = nullptr;
    return false;
}

void PostQueue::expectPost() {
    const std::lock_guard lock(mutex_);
    ++expected_;
}

bool PostQueue::postExpected(std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        // The check keeps a call without an announcement from wrapping the unsigned count below
        // zero.
        if (expected_ > 0) {
            --expected_;
        }
        if (!closed_) {
            work_.push_back(std::move(work));
            if (wake_) {
                wake_();
            }
            changed_.notify_all();
            return true;
        }
        changed_.notify_all();
    }
    work = nullptr;
    return false;
}

std::deque<std::function<void()>> PostQueue::takeAll() {
    std::deque<std::function<void()>> taken;
    const std::lock_guard lock(mutex_);
    // The swap leaves an empty queue, so work posted while the batch runs waits for the next
    // takeAll.
    taken.swap(work_);
    return taken;
}

bool PostQueue::isEmpty() const {
    const std::lock_guard lock(mutex_);
    return work_.empty();
}

bool PostQueue::isIdle() const {
    const std::lock_guard lock(mutex_);
    return work_.empty() && expected_ == 0;
}

std::size_t PostQueue::expectedPosts() const {
    const std::lock_guard lock(mutex_);
    return expected_;
}

void PostQueue::waitForWork(bool onlyWhileExpected) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return !work_.empty() || closed_ || interrupted_ || (onlyWhileExpected && expected_ == 0);
    });
    interrupted_ = false;
}

void PostQueue::interruptWait() {
    const std::lock_guard lock(mutex_);
    interrupted_ = true;
    if (wake_) {
        wake_();
    }
    changed_.notify_all();
}

void PostQueue::close() {
    // Outlives the lock, so destructors of the dropped work may post or query this queue without
    // deadlock.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        // From here on no post or interrupt can call into the loop that is going away.
        wake_ = nullptr;
        dropped.swap(work_);
        changed_.notify_all();
    }
}

bool PostQueue::isClosed() const {
    const std::lock_guard lock(mutex_);
    return closed_;
}

} // namespace tolvex
