/*
 * Carries posted work, timers, descriptor watches and signals over to Qt's event loop. Calls from
 * other threads reach the loop thread as queued calls on context_, whose destruction also drops
 * those still waiting. wakeMutex_ guards that hand-over, watchesMutex_ the table of watches and
 * armMutex_ the arming of the timer descriptor. Callbacks of watches run with none of these locks
 * held, so they may add or remove watches themselves.
 */
#include "gui/qt_run_loop.h"

#include "platform/async/post_queue.h"
#include "platform/async/timer_fd.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <poll.h>
#include <string>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvex {

namespace {

// Reads until nothing is left. The descriptor must be non-blocking, or the last read would wait
// instead of ending the loop; left unread, it would stay readable and wake the notifier again at
// once.
void drainDescriptor(int fd) {
    std::uint64_t buffer[8];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// An exception must not unwind through Qt's event dispatch, so a std::exception ends here as a log
// line that starts with `what`.
void runGuarded(const std::function<void()>& action, const char* what) {
    try {
        action();
    } catch (const std::exception& error) {
        Log::error(std::string(what) + error.what());
    }
}

} // namespace

struct QtRunLoop::Watch {
    int fd = -1;
    FdInterest interest;
    // Shared so that dispatchWatch() can keep the callback alive while it runs, even if the
    // callback removes its own watch.
    std::shared_ptr<std::function<void(FdReadiness)>> onReady;
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
};

QtRunLoop::QtRunLoop() : RunLoop([this] { wake(); }), context_(std::make_unique<QObject>()) {
    timerFd_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
    }
    timerNotifier_ = std::make_unique<QSocketNotifier>(timerFd_, QSocketNotifier::Read);
    QObject::connect(timerNotifier_.get(), &QSocketNotifier::activated, context_.get(), [this] {
        // Drained before arming, so that this read cannot swallow the next expiry. Arming comes
        // last because the actions just run may have added or cancelled timers.
        drainDescriptor(timerFd_);
        timers_.runDue(now());
        armTimer();
    });
}

// Tasks end first, while queued calls are still accepted. After that accepting_ closes the gate to
// other threads before context_ goes, and the notifiers go before the timer descriptor they watch
// is closed.
QtRunLoop::~QtRunLoop() {
    shutDownTasks();
    {
        const std::lock_guard lock(wakeMutex_);
        accepting_ = false;
    }
    timers_.clear();
    {
        const std::lock_guard lock(watchesMutex_);
        watches_.clear();
    }
    signalNotifier_.reset();
    timerNotifier_.reset();
    context_.reset();
    close(timerFd_);
}

RunLoop::TimePoint QtRunLoop::now() const {
    return Clock::now();
}

bool QtRunLoop::isLoopThread() const {
    // The context object stays on the thread that constructed the loop, so its thread is the
    // loop's.
    return QThread::currentThread() == context_->thread();
}

void QtRunLoop::onLoopThread(std::function<void()> work) {
    if (isLoopThread()) {
        work();
        return;
    }
    // Held across both the check and the call: the destructor clears accepting_ under the same
    // lock, so context_ still exists here whenever accepting_ is true. Once it is false the work
    // is dropped.
    const std::lock_guard lock(wakeMutex_);
    if (accepting_) {
        QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
    }
}

// Called under the post queue's lock after each post: one queued call serves every post made before it
// runs.
void QtRunLoop::wake() {
    if (drainScheduled_.exchange(true)) {
        return;
    }
    const std::lock_guard lock(wakeMutex_);
    if (accepting_) {
        QMetaObject::invokeMethod(
            context_.get(), [this] { drainPosted(); }, Qt::QueuedConnection);
    }
}

void QtRunLoop::drainPosted() {
    // Cleared before the work runs. A post made during the run then queues another drain; cleared
    // afterwards, such a post could be left with no call to serve it.
    drainScheduled_.store(false);
    runPostedWork();
}

RunLoop::TimerId QtRunLoop::addTimer(TimePoint due, std::function<void()> action) {
    const TimerId id = timers_.add(due, std::move(action));
    // Arms for the earliest timer, not for this one: with one due in 5 seconds, adding one due in
    // 20 leaves the descriptor set to 5.
    armTimer();
    return id;
}

void QtRunLoop::cancelTimer(TimerId timer) {
    // The descriptor keeps its old deadline. If it fires for a timer that is gone, the handler
    // runs whatever else is due and arms again.
    timers_.cancel(timer);
}

// Earliest timer and arming under one lock, so two threads adding timers never leave the later deadline
// armed.
void QtRunLoop::armTimer() {
    const std::lock_guard lock(armMutex_);
    armTimerFd(timerFd_, timers_.earliest());
}

RunLoop::WatchId QtRunLoop::watchFd(int fd, FdInterest interest, std::function<void(FdReadiness)> onReady) {
    WatchId id;
    {
        const std::lock_guard lock(watchesMutex_);
        // Ids start at 1, as the counter is raised before use.
        id = ++lastWatch_;
        auto watch = std::make_shared<Watch>();
        watch->fd = fd;
        watch->interest = interest;
        watch->onReady = std::make_shared<std::function<void(FdReadiness)>>(std::move(onReady));
        watches_.emplace(id, std::move(watch));
    }
    // On another thread the id is returned before the notifiers exist. The lambda carries just the
    // id, so an unwatchFd() that comes first makes startWatch() find nothing and stop.
    onLoopThread([this, id] { startWatch(id); });
    return id;
}

void QtRunLoop::startWatch(WatchId id) {
    const std::lock_guard lock(watchesMutex_);
    const auto found = watches_.find(id);
    if (found == watches_.end()) {
        return;
    }
    Watch& watch = *found->second;
    if (watch.interest.readable) {
        watch.reader = std::make_unique<QSocketNotifier>(watch.fd, QSocketNotifier::Read);
        QObject::connect(watch.reader.get(), &QSocketNotifier::activated, context_.get(),
                         [this, id] { dispatchWatch(id); });
    }
    if (watch.interest.writable) {
        watch.writer = std::make_unique<QSocketNotifier>(watch.fd, QSocketNotifier::Write);
        QObject::connect(watch.writer.get(), &QSocketNotifier::activated, context_.get(),
                         [this, id] { dispatchWatch(id); });
    }
}

void QtRunLoop::dispatchWatch(WatchId id) {
    int fd = -1;
    FdInterest interest;
    std::shared_ptr<std::function<void(FdReadiness)>> onReady;
    {
        // Copies what the call needs and lets go of the lock, since the callback may call
        // watchFd() or unwatchFd(), which take this non-recursive mutex.
        const std::lock_guard lock(watchesMutex_);
        const auto found = watches_.find(id);
        if (found == watches_.end()) {
            return;
        }
        fd = found->second->fd;
        interest = found->second->interest;
        onReady = found->second->onReady;
    }
    // The notifier says only which side woke; poll says what the descriptor really is.
    pollfd probe{fd, static_cast<short>((interest.readable ? POLLIN : 0) | (interest.writable ? POLLOUT : 0)),
                 0};
    // A zero timeout never blocks the loop. Nothing to report means the wake is out of date, for
    // example because the other notifier's call already used up the data.
    if (poll(&probe, 1, 0) <= 0 || probe.revents == 0) {
        return;
    }
    FdReadiness ready;
    ready.readable = (probe.revents & POLLIN) != 0;
    ready.writable = (probe.revents & POLLOUT) != 0;
    // poll reports hangup and error without being asked. A peer that closes with data still unread
    // can give readable and hangup together, so the callback should read before it gives up.
    ready.hangup = (probe.revents & POLLHUP) != 0;
    ready.error = (probe.revents & (POLLERR | POLLNVAL)) != 0;
    runGuarded([&] { (*onReady)(ready); }, "A descriptor watch failed: ");
}

void QtRunLoop::unwatchFd(WatchId watch) {
    std::shared_ptr<Watch> removed;
    {
        const std::lock_guard lock(watchesMutex_);
        const auto found = watches_.find(watch);
        if (found == watches_.end()) {
            return;
        }
        // Out of the table under the lock, so no later dispatch finds it; a callback that has
        // already been copied may still finish. The queued lambda holds the watch until its
        // notifiers are dealt with.
        removed = std::move(found->second);
        watches_.erase(found);
    }
    // Notifiers belong to the loop thread; one may be inside its own signal right now, so it goes later.
    onLoopThread([removed] {
        for (std::unique_ptr<QSocketNotifier>* notifier : {&removed->reader, &removed->writer}) {
            if (*notifier) {
                (*notifier)->setEnabled(false);
                notifier->release()->deleteLater();
            }
        }
    });
}

void QtRunLoop::onSignal(int signal, std::function<void()> handler) {
    const int fd = signals_.add(signal, std::move(handler));
    onLoopThread([this, fd] {
        // One notifier serves all signals: the first registration makes it, and dispatch() handles
        // the later ones too.
        if (signalNotifier_) {
            return;
        }
        signalNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, context_.get(),
                         [this] { signals_.dispatch(); });
    });
}

void QtRunLoop::run() {
    if (!quitting_.load()) {
        QEventLoop loop;
        // Runs may nest: the outer loop is put back afterwards, and quit() ends the innermost one.
        QEventLoop* const outer = running_;
        running_ = &loop;
        if (!quitting_.load()) {
            loop.exec();
        }
        running_ = outer;
    }
    // Uses up the request. A quit() made before run() makes that run() return at once, and the
    // next one runs normally.
    quitting_.store(false);
}

void QtRunLoop::quit() {
    // The flag covers a run() that has not started its loop yet; the call below ends one that has.
    // exit() is called on the loop thread because running_ has no lock.
    quitting_.store(true);
    onLoopThread([this] {
        if (running_ != nullptr) {
            running_->exit();
        }
    });
}

} // namespace tolvex
