// The terminal client as a process: the checks before it starts, the log file, the headless model and
// the interface, the terminal in raw mode, and the run loop that draws a frame after every batch of keys,
// on every window change, as soon as model state the last frame showed changes, and twice a second.
// Main thread only; every way out restores the terminal first.
#pragma once

#include "tui/key.h"

#include <vector>

namespace tolvex {

struct TerminalApp {
    // Runs the client and ends the process: 0 when the user quits or the input ends, 1 when another
    // process holds the engine lock, 2 without a terminal or raw mode.
    [[noreturn]] static void runTerminalClient();
    // Measures the terminal and draws one frame.
    static void redraw();
    // Hands the keys to the interface in order; quits at the quit key, else draws once.
    static void handleKeyBatch(const std::vector<Key>& keys);
};

} // namespace tolvex
