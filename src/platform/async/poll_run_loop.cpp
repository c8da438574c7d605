#include "platform/async/poll_run_loop.h"

#include "platform/async/post_queue.h"
#include "platform/async/timer_fd.h"
#include "platform/log.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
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
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

PollRunLoop::PollRunLoop() : RunLoop([this] { wake(); }) {
    eventFd_ = checked(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), "eventfd");
    const int timer = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0) {
        const int error = errno;
        close(eventFd_);
        throw std::system_error(error, std::generic_category(), "timerfd_create");
    }
    timerFd_ = timer;
    sigemptyset(&signalSet_);
}

PollRunLoop::~PollRunLoop() {
    shutDownTasks();
    timers_.clear();
    close(eventFd_);
    close(timerFd_);
    if (signalFd_ >= 0) {
        close(signalFd_);
    }
}

RunLoop::TimePoint PollRunLoop::now() const {
    return Clock::now();
}

void PollRunLoop::wake() const noexcept {
    const std::uint64_t one = 1;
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
    const std::lock_guard lock(signalsMutex_);
    signalHandlers_[signal] = std::move(handler);
    sigaddset(&signalSet_, signal);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    signalFd_ = checked(signalfd(signalFd_, &signalSet_, SFD_NONBLOCK | SFD_CLOEXEC), "signalfd");
    wake();
}

void PollRunLoop::quit() {
    quitting_.store(true);
    wake();
}

void PollRunLoop::armTimer() {
    armTimerFd(timerFd_, timers_.earliest());
}

void PollRunLoop::handleSignals() {
    signalfd_siginfo info{};
    for (;;) {
        int fd;
        {
            const std::lock_guard lock(signalsMutex_);
            fd = signalFd_;
        }
        if (read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            return;
        }
        std::function<void()> handler;
        {
            const std::lock_guard lock(signalsMutex_);
            if (const auto found = signalHandlers_.find(static_cast<int>(info.ssi_signo));
                found != signalHandlers_.end()) {
                handler = found->second;
            }
        }
        if (handler) {
            try {
                handler();
            } catch (const std::exception& error) {
                Log::error(std::string("A signal handler failed: ") + error.what());
            }
        }
    }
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
        armTimer();

        fds.clear();
        watchIds.clear();
        fds.push_back(pollfd{eventFd_, POLLIN, 0});
        fds.push_back(pollfd{timerFd_, POLLIN, 0});
        int signalFd;
        {
            const std::lock_guard lock(signalsMutex_);
            signalFd = signalFd_;
        }
        fds.push_back(pollfd{signalFd, POLLIN, 0}); // a negative fd is ignored by poll
        constexpr std::size_t firstWatch = 3;
        watches_.collect(fds, watchIds);

        const int timeout = postQueue()->isEmpty() ? -1 : 0;
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (fds[0].revents != 0) {
            drain(eventFd_);
        }
        if (fds[1].revents != 0) {
            drain(timerFd_);
        }
        if (fds[2].revents != 0) {
            handleSignals();
        }
        watches_.dispatch(fds, firstWatch, watchIds);
    }
    quitting_.store(false);
}

} // namespace tolvex
