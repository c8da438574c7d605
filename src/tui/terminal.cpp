/*
 * Switches the terminal to raw mode and the alternate screen, draws frames as differences and
 * reads keys on a thread of its own. enter comes first: it saves the attributes that restore
 * writes back and forgets the last frame. present compares each canvas with shown_ and replaces it
 * only after a successful write. The reader thread touches no member of Terminal; it only passes
 * key batches to its handler.
 */
#include "tui/terminal.h"

#include "platform/async/run_loop.h"
#include "tui/key_parser.h"
#include "tui/terminal_rescue.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <span>
#include <thread>

namespace tolvex {

namespace {

// The terminal entered most recently: its restore disarms the rescue handlers.
std::atomic<const Terminal*> currentTerminal{nullptr};

} // namespace

Terminal::~Terminal() {
    const Terminal* self = this;
    // Clears the pointer only while it still names this terminal, so one entered later stays
    // registered. A failed exchange overwrites `self`, hence the local copy.
    currentTerminal.compare_exchange_strong(self, nullptr);
}

bool Terminal::isInteractive() {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

Terminal::Size Terminal::size() {
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0)
        return {100, 30};
    return {window.ws_col, window.ws_row};
}

void Terminal::enter() {
    if (active_)
        return;
    bool failed = tcgetattr(STDIN_FILENO, &original_) != 0;
    if (failed) {
        ownsMode_ = false;
    } else {
        termios raw = original_;
        // Without ICRNL Enter arrives as CR, and without ISIG Control-C arrives as a byte instead
        // of raising a signal. With OPOST off, a line feed no longer returns to the first column.
        raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
        raw.c_oflag &= ~tcflag_t(OPOST);
        raw.c_cflag |= CS8;
        raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
        // A read blocks until at least one byte is there, with no timeout.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ownsMode_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
        failed = !ownsMode_;
    }
    // errno is read before any further call can overwrite it.
    rawModeError_ = failed ? std::optional<std::string>(std::strerror(errno)) : std::nullopt;
    if (ownsMode_) {
        isRaw_ = true;
    } else {
        // The terminal may have been made raw before the program started, so it is asked for its
        // actual state. Such a mode is used but not owned, and restore leaves it alone.
        termios now{};
        isRaw_ = tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON) == 0;
    }
    write(TerminalRescue::enterSequence);
    // The alternate screen holds no frame of ours yet, so the first present must not write a
    // difference.
    shown_ = std::nullopt;
    shownCursor_ = std::nullopt;
    active_ = true;
    currentTerminal.store(this);
    TerminalRescue::arm(ownsMode_ ? &original_ : nullptr);
    TerminalRescue::install();
}

void Terminal::restore() {
    if (!active_)
        return;
    write(TerminalRescue::restoreSequence);
    shown_ = std::nullopt;
    if (ownsMode_)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &original_);
    active_ = false;
    if (currentTerminal.load() == this)
        TerminalRescue::disarm();
}

void Terminal::present(const Canvas& canvas, std::optional<std::pair<int, int>> cursor) {
    const std::string changes = shown_ ? canvas.ansiTextSince(*shown_) : canvas.ansiText();
    if (changes.empty() && cursor == shownCursor_)
        return;
    std::string output;
    if (!changes.empty())
        output = "\x1b[?25l" + changes;
    if (cursor) {
        // Terminal positions are row first and start at 1: the cursor (4, 2) becomes "ESC [3;5H".
        output +=
            "\x1b[" + std::to_string(cursor->second + 1) + ";" + std::to_string(cursor->first + 1) + "H";
        output += "\x1b[?25h";
    } else if (changes.empty()) {
        // Only the cursor went away. When cells changed too, the hide at the front of the output
        // is enough.
        output = "\x1b[?25l";
    }
    if (write(output)) {
        shown_ = canvas;
        shownCursor_ = cursor;
    } else {
        // Part of it may have reached the screen: the next frame is written whole.
        shown_ = std::nullopt;
        shownCursor_ = std::nullopt;
    }
}

bool Terminal::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        text.remove_prefix(std::size_t(written));
    }
    return true;
}

void Terminal::onResize(RunLoop& loop, std::function<void()> handler) {
    // Observed through the loop only; the signal itself does nothing.
    std::signal(SIGWINCH, SIG_IGN);
    loop.onSignal(SIGWINCH, std::move(handler));
}

void Terminal::startKeyReader(std::function<bool(std::vector<Key>)> handler, std::function<void()> onEnd) {
    // The thread is detached and can outlive this call, so it owns both callbacks.
    std::thread([handler = std::move(handler), onEnd = std::move(onEnd)] {
        // Window changes belong to the loop's signal descriptor, never to this thread.
        sigset_t resize;
        sigemptyset(&resize);
        sigaddset(&resize, SIGWINCH);
        pthread_sigmask(SIG_BLOCK, &resize, nullptr);

        // One stream for all reads, because it carries unfinished characters and pastes from one
        // to the next.
        KeyStream stream;
        std::array<std::uint8_t, 1024> buffer{};
        for (;;) {
            const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                if (onEnd)
                    onEnd();
                return;
            }
            const std::vector<Key> keys = stream.feed(std::span(buffer.data(), std::size_t(count)));
            // The reads of a long paste before its end give nothing to hand on.
            if (keys.empty() && stream.inPaste())
                continue;
            if (!handler(keys))
                return;
        }
    }).detach();
}

} // namespace tolvex
