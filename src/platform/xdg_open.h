// Hands an address or a file to the desktop's default program through xdg-open, started with an argument
// array (never a shell). The caller decides what may be opened; a target that would read as an option is
// refused here. Any thread; returns once the program is started, without waiting for it.
#pragma once

#include <string>

namespace tolvex {

struct XdgOpen {
    // False when the target is empty or starts with "-", or xdg-open could not be started.
    static bool open(const std::string& target);
};

} // namespace tolvex
