#pragma once

#include "platform/async/run_loop.h"
#include "platform/async/signal_handlers.h"
#include "platform/async/timer_queue.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QObject;
class QEventLoop;
class QSocketNotifier;

namespace tolvex {

// The run loop of the window app, on Qt's event loop: posted work runs in a queued call on the thread
// that made the loop (never inline, in the order posted, from any thread); timers run on a timerfd of
// CLOCK_BOOTTIME behind a QSocketNotifier, because Qt's own timers stop counting while the machine
// sleeps; watched descriptors and signals (a signalfd) also sit behind socket notifiers.
//
// Made on the thread that owns the QApplication, after it. run() runs a nested QEventLoop until quit();
// the application's own exec() serves the loop just as well.
class QtRunLoop final : public RunLoop {
public:
    // Throws std::system_error when the kernel objects cannot be made.
    QtRunLoop();
    ~QtRunLoop() override;

    TimePoint now() const override;
    TimerId addTimer(TimePoint due, std::function<void()> action) override;
    void cancelTimer(TimerId timer) override;
    WatchId watchFd(int fd, FdInterest interest, std::function<void(FdReadiness)> onReady) override;
    void unwatchFd(WatchId watch) override;
    void onSignal(int signal, std::function<void()> handler) override;
    void run() override;
    void quit() override;

private:
    struct Watch;

    void wake();
    void drainPosted();
    void armTimer();
    // Runs `work` on the loop thread: at once when called there, else in a queued call.
    void onLoopThread(std::function<void()> work);
    bool isLoopThread() const;
    void startWatch(WatchId id);
    void dispatchWatch(WatchId id);

    std::unique_ptr<QObject> context_;
    std::mutex wakeMutex_;
    bool accepting_ = true;
    std::atomic<bool> drainScheduled_{false};

    int timerFd_ = -1;
    std::mutex armMutex_;
    TimerQueue timers_;
    std::unique_ptr<QSocketNotifier> timerNotifier_;

    std::mutex watchesMutex_;
    std::map<WatchId, std::shared_ptr<Watch>> watches_;
    WatchId lastWatch_ = 0;

    SignalHandlers signals_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;

    QEventLoop* running_ = nullptr;
    std::atomic<bool> quitting_{false};
};

} // namespace tolvex
