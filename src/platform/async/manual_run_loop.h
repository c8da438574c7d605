#pragma once

#include "platform/async/fd_watch_set.h"
#include "platform/async/run_loop.h"
#include "platform/async/timer_queue.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace tolvex {

// A run loop for tests, with virtual time: now() moves only when the test (or run()) moves it, so a loop
// that waits 600 seconds runs in microseconds. Posted work and due timers run when the test drives the
// loop; watched descriptors are polled without waiting; signals are raised by the test.
//
// The driving calls belong to the thread that owns the loop. Work announced by calls on worker threads
// (onExecutor) is waited for: time does not move on while such a call is still running.
class ManualRunLoop final : public RunLoop {
public:
    explicit ManualRunLoop(TimePoint start = TimePoint(std::chrono::hours(1)));
    ~ManualRunLoop() override;

    TimePoint now() const override;
    TimerId addTimer(TimePoint due, std::function<void()> action) override;
    void cancelTimer(TimerId timer) override;
    WatchId watchFd(int fd, FdInterest interest, std::function<void(FdReadiness)> onReady) override;
    void unwatchFd(WatchId watch) override;
    void onSignal(int signal, std::function<void()> handler) override;

    // Runs until quit(): everything due now, then jumps to the next timer; with no timer left it waits
    // for work posted from other threads.
    void run() override;
    void quit() override;

    // Runs posted work, due timers and ready descriptors (and waits for announced worker calls) until
    // nothing is left at the current time; returns how many items ran.
    std::size_t runUntilIdle();
    // One turn: runs the work posted so far, not what that work posts; returns how many items ran.
    std::size_t runPostedSoFar() { return runPostedWork(); }
    // Moves time forward by `span`, firing each timer at its own due time on the way.
    void advance(Duration span);
    // Jumps to the earliest timer and runs what is then due; false when no timer is pending.
    bool advanceToNextTimer();
    // Drives the loop, jumping from timer to timer, until `done()` holds or no timer is left; true when
    // `done()` held.
    bool runUntil(const std::function<bool()>& done);

    // Runs the handler given to onSignal for `signal`, as if it arrived (posted like any work).
    void raiseSignal(int signal);

    std::size_t pendingTimers() const { return timers_.size(); }

private:
    std::size_t runDueTimers();
    std::size_t pollWatches();

    mutable std::mutex timeMutex_;
    TimePoint now_;
    TimerQueue timers_;
    FdWatchSet watches_;
    std::mutex signalsMutex_;
    std::map<int, std::function<void()>> signalHandlers_;
    std::atomic<bool> quitting_{false};
};

} // namespace tolvex
