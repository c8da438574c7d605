/*
 * Turns signals into plain calls: add() blocks a signal and puts it in the set of one descriptor,
 * and dispatch() reads pending signals from it and calls the handler stored for each number.
 */
#include "platform/async/signal_handlers.h"

#include "platform/log.h"

#include <cerrno>
#include <exception>
#include <pthread.h>
#include <string>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace tolvex {

SignalHandlers::SignalHandlers() {
    sigemptyset(&set_);
}

SignalHandlers::~SignalHandlers() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int SignalHandlers::add(int signal, std::function<void()> handler) {
    const std::lock_guard lock(mutex_);
    handlers_[signal] = std::move(handler);
    sigaddset(&set_, signal);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    // With fd_ at -1 this makes a descriptor; later calls update the set of that same one, so its
    // number does not change.
    const int fd = signalfd(fd_, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "signalfd");
    }
    fd_ = fd;
    return fd_;
}

int SignalHandlers::fd() const {
    const std::lock_guard lock(mutex_);
    return fd_;
}

void SignalHandlers::dispatch() {
    signalfd_siginfo info{};
    for (;;) {
        // The non-blocking read fails once nothing is pending, which ends the loop.
        if (read(fd(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
            return;
        }
        std::function<void()> handler;
        {
            const std::lock_guard lock(mutex_);
            if (const auto found = handlers_.find(static_cast<int>(info.ssi_signo));
                found != handlers_.end()) {
                // Copied so the handler runs unlocked and may itself call add().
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

} // namespace tolvex
