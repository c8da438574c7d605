// Hands a web address or a file to the desktop's default program through `xdg-open`, or starts a given
// program, posix_spawnp and an argument array (never through a shell), its standard input and output on
// /dev/null so that nothing it prints reaches this process's output. The child is reaped on a
// background thread. Any thread; returns once the program is started, not when it is done.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvex {

struct DesktopLauncher {
    // Only http, https and mailto addresses; false for any other, or when `xdg-open` cannot be started.
    static bool openURL(const std::string& url);
    // Only absolute paths; false otherwise, or when `xdg-open` cannot be started.
    static bool openFile(const std::filesystem::path& file);
    // Starts `program`, found on PATH, with the arguments as given; false when it cannot be started.
    static bool start(const std::string& program, const std::vector<std::string>& arguments);
};

} // namespace tolvex
