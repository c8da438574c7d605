#pragma once

#include "platform/async/run_loop.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tolvex {

// The pending timers of a run loop, ordered by due time and then by the order they were added.
// Thread-safe; actions are handed out to run outside its lock.
class TimerQueue {
public:
    RunLoop::TimerId add(RunLoop::TimePoint due, std::function<void()> action);
    // True when the timer was still pending.
    bool cancel(RunLoop::TimerId timer);

    std::optional<RunLoop::TimePoint> earliest() const;
    std::size_t size() const;
    // The highest id handed out so far: bounds one round of firing, so a timer added by a timer's action
    // waits for the next round.
    RunLoop::TimerId lastId() const;

    // Removes and returns the earliest timer due at `now` or before whose id is at most `upTo`.
    std::optional<std::function<void()>> takeDue(RunLoop::TimePoint now, RunLoop::TimerId upTo);

    // Runs, one after another, the timers due at `now` that were added before this call (a timer added by
    // an action waits for the next round); a failing action is logged. Returns how many ran.
    std::size_t runDue(RunLoop::TimePoint now);

    // Drops every timer (outside the lock: actions may hold things whose release posts).
    void clear();

private:
    using Key = std::pair<RunLoop::TimePoint, RunLoop::TimerId>;

    mutable std::mutex mutex_;
    std::map<Key, std::function<void()>> timers_;
    std::unordered_map<RunLoop::TimerId, RunLoop::TimePoint> dueById_;
    RunLoop::TimerId lastId_ = 0;
};

} // namespace tolvex
