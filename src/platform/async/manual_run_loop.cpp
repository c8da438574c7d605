/*
 * Drives posted work, timers and descriptors from the calling thread against a stored time. The
 * driving calls build on runUntilIdle, which repeats its three sources until a pass runs nothing;
 * between such passes advance, advanceToNextTimer and run move now_ to the earliest due time. now_
 * does not go back, and it has a mutex of its own, so other threads can read the time meanwhile.
 */
#include "platform/async/manual_run_loop.h"

#include "platform/async/post_queue.h"
#include "platform/log.h"

#include <exception>
#include <poll.h>
#include <string>
#include <vector>

namespace tolvex {

ManualRunLoop::ManualRunLoop(TimePoint start) : RunLoop({}), now_(start) {}

ManualRunLoop::~ManualRunLoop() {
    // The base destructor would do this only after timers_ and watches_ are gone; frames destroyed
    // here can still cancel through them.
    shutDownTasks();
    timers_.clear();
}

RunLoop::TimePoint ManualRunLoop::now() const {
    const std::lock_guard lock(timeMutex_);
    return now_;
}

RunLoop::TimerId ManualRunLoop::addTimer(TimePoint due, std::function<void()> action) {
    const TimerId id = timers_.add(due, std::move(action));
    // Rouses a run() that is blocked with no timer left, so that it looks at the timers again.
    postQueue()->interruptWait();
    return id;
}

void ManualRunLoop::cancelTimer(TimerId timer) {
    timers_.cancel(timer);
}

RunLoop::WatchId ManualRunLoop::watchFd(int fd, FdInterest interest,
                                        std::function<void(FdReadiness)> onReady) {
    return watches_.add(fd, interest, std::move(onReady));
}

void ManualRunLoop::unwatchFd(WatchId watch) {
    watches_.remove(watch);
}

void ManualRunLoop::onSignal(int signal, std::function<void()> handler) {
    const std::lock_guard lock(signalsMutex_);
    signalHandlers_[signal] = std::move(handler);
}

void ManualRunLoop::raiseSignal(int signal) {
    std::function<void()> handler;
    {
        const std::lock_guard lock(signalsMutex_);
        if (const auto found = signalHandlers_.find(signal); found != signalHandlers_.end()) {
            // Copied, so the handler stays registered for the next raise; a signal without one is
            // ignored.
            handler = found->second;
        }
    }
    if (handler) {
        post(std::move(handler));
    }
}

void ManualRunLoop::quit() {
    quitting_.store(true);
    postQueue()->interruptWait();
}

std::size_t ManualRunLoop::runDueTimers() {
    return timers_.runDue(now());
}

std::size_t ManualRunLoop::pollWatches() {
    if (watches_.isEmpty()) {
        return 0;
    }
    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
    watches_.collect(fds, ids);
    // The timeout of 0 only looks; a failed poll counts as nothing ready.
    if (poll(fds.data(), fds.size(), 0) <= 0) {
        return 0;
    }
    return watches_.dispatch(fds, 0, ids);
}

std::size_t ManualRunLoop::runUntilIdle() {
    std::size_t total = 0;
    for (;;) {
        std::size_t ran = runPostedWork();
        ran += runDueTimers();
        ran += pollWatches();
        total += ran;
        if (ran > 0) {
            continue;
        }
        // A worker call may finish between the run above and this check: its result is then queued.
        if (postQueue()->isIdle()) {
            return total;
        }
        // Sleeps while an announced post is outstanding, then goes round again to run what it
        // queued.
        postQueue()->waitForWork(true);
    }
}

void ManualRunLoop::advance(Duration span) {
    const TimePoint target = now() + span;
    for (;;) {
        runUntilIdle();
        // From 0 s with timers due at 3 s and 8 s, advance(5 s) jumps to 3 s, runs that timer,
        // leaves the loop because 8 is beyond 5, and ends at 5 s.
        const auto next = timers_.earliest();
        if (!next || *next > target) {
            break;
        }
        const std::lock_guard lock(timeMutex_);
        if (*next > now_) {
            now_ = *next;
        }
    }
    {
        const std::lock_guard lock(timeMutex_);
        if (target > now_) {
            now_ = target;
        }
    }
    runUntilIdle();
}

bool ManualRunLoop::advanceToNextTimer() {
    const auto next = timers_.earliest();
    if (!next) {
        return false;
    }
    {
        const std::lock_guard lock(timeMutex_);
        if (*next > now_) {
            now_ = *next;
        }
    }
    runUntilIdle();
    return true;
}

bool ManualRunLoop::runUntil(const std::function<bool()>& done) {
    runUntilIdle();
    while (!done()) {
        if (!advanceToNextTimer()) {
            return done();
        }
    }
    return true;
}

void ManualRunLoop::run() {
    while (!quitting_.load()) {
        runUntilIdle();
        if (quitting_.load()) {
            break;
        }
        // Work that another thread posted since the last pass runs before time jumps.
        if (!postQueue()->isEmpty()) {
            continue;
        }
        const auto next = timers_.earliest();
        if (next) {
            const std::lock_guard lock(timeMutex_);
            if (*next > now_) {
                now_ = *next;
            }
            continue;
        }
        postQueue()->waitForWork(false);
    }
    // Resetting the flag lets run() be called again; a quit() made beforehand ends just the next
    // run().
    quitting_.store(false);
}

} // namespace tolvex
