/*
 * Sleeps in poll on an eventfd, a timerfd, a signal descriptor and the watched descriptors, then
 * handles whichever became ready. Posting, adding a timer, changing a watch, setting a signal
 * handler and quitting write to the eventfd, which ends a poll in progress, so the next round
 * rebuilds the descriptor list and rearms the timer. The eventfd stays readable until drained, so
 * a wake sent just before poll starts is not lost.
 */
#include "platform/async/poll_run_loop.h"

#include "platform/async/post_queue.h"
#include "platform/async/timer_fd.h"
#include "platform/log.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tolvex {

namespace {

int checked(int result, const char* what) {
    if (result < 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return result;
}

void drain(int fd) {
    std::uint64_t buffer[8];
    // Both descriptors drained here are non-blocking, so the read that finds nothing fails and
    // ends the loop.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

PollRunLoop::PollRunLoop() : RunLoop([this] { wake(); }) {
    eventFd_ = checked(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd");
    const int timer = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0) {
        // Saved because close may overwrite errno. The destructor does not run when the
        // constructor throws, so eventFd_ is closed here.
        const int error = errno;
        close(eventFd_);
        throw std::system_error(error, std::generic_category(), "timerfd_create");
    }
    timerFd_ = timer;
}

PollRunLoop::~PollRunLoop() {
    // Closes the queue and clears its wake function, so no late post writes to eventFd_ after it
    // is closed below.
    shutDownTasks();
    timers_.clear();
    close(eventFd_);
    close(timerFd_);
}

RunLoop::TimePoint PollRunLoop::now() const {
    return Clock::now();
}

void PollRunLoop::wake() const noexcept {
    const std::uint64_t one = 1;
    // Writes add to one counter, so several wakes before a drain make a single wake-up.
    [[maybe_unused]] const auto written = write(eventFd_, &one, sizeof one);
}

RunLoop::TimerId PollRunLoop::addTimer(TimePoint due, std::function<void()> action) {
    const TimerId id = timers_.add(due, std::move(action));
    // The loop arms the timerfd for the earliest timer before it waits.
    wake();
    return id;
}

void PollRunLoop::cancelTimer(TimerId timer) {
    timers_.cancel(timer);
}

RunLoop::WatchId PollRunLoop::watchFd(int fd, FdInterest interest, std::function<void(FdReadiness)> onReady) {
    const WatchId id = watches_.add(fd, interest, std::move(onReady));
    wake();
    return id;
}

void PollRunLoop::unwatchFd(WatchId watch) {
    watches_.remove(watch);
    wake();
}

void PollRunLoop::onSignal(int signal, std::function<void()> handler) {
    signals_.add(signal, std::move(handler));
    wake();
}

void PollRunLoop::quit() {
    quitting_.store(true);
    wake();
}

void PollRunLoop::armTimer() {
    armTimerFd(timerFd_, timers_.earliest());
}

void PollRunLoop::run() {
    std::vector<pollfd> fds;
    std::vector<WatchId> watchIds;
    while (!quitting_.load()) {
        runPostedWork();
        if (quitting_.load()) {
            break;
        }
        timers_.runDue(now());
        if (quitting_.load()) {
            break;
        }
        // Must follow runDue, whose actions may add or cancel timers.
        armTimer();

        fds.clear();
        watchIds.clear();
        fds.push_back(pollfd{eventFd_, POLLIN, 0});
        fds.push_back(pollfd{timerFd_, POLLIN, 0});
        fds.push_back(pollfd{signals_.fd(), POLLIN, 0}); // a negative fd is ignored by poll
        constexpr std::size_t firstWatch = 3;
        watches_.collect(fds, watchIds);

        // Work posted during this round must not wait for a descriptor: 0 makes poll return at
        // once, -1 lets it block without limit.
        const int timeout = postQueue()->isEmpty() ? -1 : 0;
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (fds[0].revents != 0) {
            // Left undrained, the descriptor would stay readable and make each later poll return
            // at once.
            drain(eventFd_);
        }
        if (fds[1].revents != 0) {
            drain(timerFd_);
        }
        if (fds[2].revents != 0) {
            signals_.dispatch();
        }
        watches_.dispatch(fds, firstWatch, watchIds);
    }
    quitting_.store(false);
}

} // namespace tolvex
