/*
 * Every fatal path ends in restoreNow, which acts only while `armed` is set and clears it in the
 * same step, so a second failure on the way down writes nothing more. The handlers and arm share
 * the file-level state here, and the handlers may be installed before or after arming.
 */
#include "tui/terminal_rescue.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>

namespace tolvex {

namespace {

constexpr std::array fatalSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

std::atomic<bool> armed{false};
std::atomic<bool> restoresMode{false};
termios savedAttributes{};
std::terminate_handler previousTerminate = nullptr;

// A stack of its own for the handlers, so that a stack overflow still restores the terminal.
alignas(16) char handlerStack[64 * 1024];

void onFatalSignal(int signal) {
    TerminalRescue::restoreNow();
    struct sigaction fallback {};
    // Without the default action back in place, the raise below would enter this handler again.
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Still blocked while this handler runs: delivered with the default action as soon as it returns.
    raise(signal);
}

[[noreturn]] void onTerminate() {
    TerminalRescue::restoreNow();
    if (previousTerminate)
        previousTerminate();
    // The SIGABRT this raises finds the rescue already disarmed.
    std::abort();
}

} // namespace

void TerminalRescue::install() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        stack_t current{};
        // An alternate stack serves one thread, here the caller, and one already set is kept.
        if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
            stack_t own{};
            own.ss_sp = handlerStack;
            own.ss_size = sizeof handlerStack;
            sigaltstack(&own, nullptr);
        }
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const int signal : fatalSignals)
            sigaction(signal, &action, nullptr);
        previousTerminate = std::set_terminate(onTerminate);
    });
}

void TerminalRescue::arm(const termios* attributes) {
    // Disarmed first, so that a signal during the copy can't apply half-written attributes.
    armed.store(false);
    if (attributes)
        savedAttributes = *attributes;
    restoresMode.store(attributes != nullptr);
    armed.store(true);
}

void TerminalRescue::disarm() {
    armed.store(false);
}

void TerminalRescue::restoreNow() noexcept {
    if (!armed.exchange(false))
        return;
    const char* next = TerminalRescue::restoreSequence;
    std::size_t left = sizeof TerminalRescue::restoreSequence - 1;
    while (left > 0) {
        // A short write continues with the rest; a real error gives up on the bytes but still
        // reaches the attributes below.
        const ssize_t written = ::write(STDOUT_FILENO, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        next += written;
        left -= std::size_t(written);
    }
    if (restoresMode.load())
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedAttributes);
}

} // namespace tolvex
