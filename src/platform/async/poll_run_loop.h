#pragma once

#include "platform/async/fd_watch_set.h"
#include "platform/async/run_loop.h"
#include "platform/async/signal_handlers.h"
#include "platform/async/timer_queue.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace tolvex {

// The loop of the terminal client and the headless modes, over poll(2): an eventfd wakes it for posted
// work, a timerfd on CLOCK_BOOTTIME for timers (so waits keep counting while the machine sleeps), a
// signalfd for the signals given to onSignal, plus the watched descriptors.
//
// Each round runs the work posted before it, then the timers that are due, then waits for descriptors.
class PollRunLoop final : public RunLoop {
public:
    // Throws std::system_error when the kernel objects cannot be made.
    PollRunLoop();
    ~PollRunLoop() override;

    TimePoint now() const override;
    TimerId addTimer(TimePoint due, std::function<void()> action) override;
    void cancelTimer(TimerId timer) override;
    WatchId watchFd(int fd, FdInterest interest, std::function<void(FdReadiness)> onReady) override;
    void unwatchFd(WatchId watch) override;
    void onSignal(int signal, std::function<void()> handler) override;
    void run() override;
    void quit() override;

private:
    void wake() const noexcept;
    void armTimer();

    int eventFd_ = -1;
    int timerFd_ = -1;
    TimerQueue timers_;
    FdWatchSet watches_;

    SignalHandlers signals_;

    std::atomic<bool> quitting_{false};
};

} // namespace tolvex
