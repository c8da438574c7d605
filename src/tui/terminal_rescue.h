// Puts the terminal back when the process dies: on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV,
// SIGBUS, SIGFPE and SIGILL, and from std::terminate. The handlers only write bytes prepared in advance and
// apply the saved attributes, then the signal ends the process with its default action, so the exit status
// still shows it. Used by Terminal; armed while a terminal is entered.
#pragma once

#include <termios.h>

namespace tolvex {

class TerminalRescue {
public:
    // What entering writes: the alternate screen, cleared, with the cursor hidden and bracketed paste on.
    static constexpr char enterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[2J\x1b[?2004h";
    // What every way out writes: attributes reset, bracketed paste off, the cursor shown, the alternate
    // screen left.
    static constexpr char restoreSequence[] = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";

    // Installs the handlers once per process (later calls do nothing).
    static void install();
    // From now on a fatal end writes the restore sequence and, when `attributes` is given, applies them to
    // descriptor 0.
    static void arm(const termios* attributes);
    static void disarm();
    // Restores now if armed, and disarms. Async-signal-safe.
    static void restoreNow() noexcept;
};

} // namespace tolvex
