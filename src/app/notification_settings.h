// Opening the desktop's notification settings: GNOME's settings panel or KDE's notification module,
// chosen by XDG_CURRENT_DESKTOP (a colon-separated list, compared without letter case); on any other
// desktop nothing opens. Any thread; returns once the program is started.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct NotificationSettings {
    // The program and its arguments for the desktop; none for a desktop without a known panel.
    static std::optional<std::vector<std::string>> command(const std::string& currentDesktop);
};

// False when the desktop has no known panel or its program could not be started.
bool openNotificationSettings();

} // namespace tolvex
