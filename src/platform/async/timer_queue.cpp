/*
 * Keeps timers in a map sorted by due time and id, with a second map from id to due time so that
 * cancel() can rebuild the sort key. Both maps change together under one mutex. runDue() takes
 * actions out one at a time through takeDue() and runs each with the mutex free, so an action may
 * add or cancel timers.
 */
#include "platform/async/timer_queue.h"

#include "platform/log.h"

#include <exception>
#include <string>

namespace tolvex {

RunLoop::TimerId TimerQueue::add(RunLoop::TimePoint due, std::function<void()> action) {
    const std::lock_guard lock(mutex_);
    const RunLoop::TimerId id = ++lastId_;
    timers_.emplace(Key(due, id), std::move(action));
    dueById_.emplace(id, due);
    return id;
}

bool TimerQueue::cancel(RunLoop::TimerId timer) {
    // Declared before the lock so that it is destroyed after the unlock: releasing the action's
    // captures may call back into this queue.
    std::function<void()> dropped;
    const std::lock_guard lock(mutex_);
    const auto found = dueById_.find(timer);
    if (found == dueById_.end()) {
        return false;
    }
    const auto entry = timers_.find(Key(found->second, timer));
    dropped = std::move(entry->second);
    timers_.erase(entry);
    dueById_.erase(found);
    return true;
}

std::optional<RunLoop::TimePoint> TimerQueue::earliest() const {
    const std::lock_guard lock(mutex_);
    if (timers_.empty()) {
        return std::nullopt;
    }
    return timers_.begin()->first.first;
}

std::size_t TimerQueue::size() const {
    const std::lock_guard lock(mutex_);
    return timers_.size();
}

RunLoop::TimerId TimerQueue::lastId() const {
    const std::lock_guard lock(mutex_);
    return lastId_;
}

std::optional<std::function<void()>> TimerQueue::takeDue(RunLoop::TimePoint now, RunLoop::TimerId upTo) {
    const std::lock_guard lock(mutex_);
    // Entries newer than `upTo` are stepped over, not a reason to stop: with `upTo` 5, a due timer
    // 6 that sorts first must not hide timer 4 behind it.
    for (auto entry = timers_.begin(); entry != timers_.end() && entry->first.first <= now; ++entry) {
        if (entry->first.second <= upTo) {
            std::optional<std::function<void()>> action(std::move(entry->second));
            dueById_.erase(entry->first.second);
            timers_.erase(entry);
            return action;
        }
    }
    return std::nullopt;
}

std::size_t TimerQueue::runDue(RunLoop::TimePoint now) {
    // Fixed before the first action runs; otherwise an action that keeps adding due timers would
    // keep this loop going forever.
    const RunLoop::TimerId round = lastId();
    std::size_t fired = 0;
    while (auto action = takeDue(now, round)) {
        try {
            (*action)();
        } catch (const std::exception& error) {
            Log::error(std::string("A timer action failed: ") + error.what());
        }
        ++fired;
    }
    return fired;
}

void TimerQueue::clear() {
    std::map<Key, std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        // The swap leaves the queue empty at once, and the old actions are destroyed when
        // `dropped` goes out of scope, after the unlock.
        dropped.swap(timers_);
        dueById_.clear();
    }
}

} // namespace tolvex
