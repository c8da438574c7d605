/*
 * Maps the desktop name from the environment to a settings program and starts it. The choice is
 * kept apart from the launch, so it can be made for a given string without starting a program.
 */
#include "app/notification_settings.h"

#include "platform/ascii_text.h"
#include "platform/desktop_launcher.h"

#include <cstdlib>
#include <sstream>

namespace tolvex {

std::optional<std::vector<std::string>> NotificationSettings::command(const std::string& currentDesktop) {
    std::istringstream entries(currentDesktop);
    // The first known entry wins: "ubuntu:GNOME" passes over "ubuntu" and matches "gnome". An
    // empty string yields no entry at all.
    for (std::string entry; std::getline(entries, entry, ':');) {
        const std::string name = lowercasedASCII(entry);
        if (name == "gnome") {
            return std::vector<std::string>{"gnome-control-center", "notifications"};
        }
        if (name == "kde") {
            return std::vector<std::string>{"systemsettings", "kcm_notifications"};
        }
    }
    return std::nullopt;
}

bool openNotificationSettings() {
    const char* const desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const std::optional<std::vector<std::string>> program =
        NotificationSettings::command(desktop != nullptr ? desktop : "");
    if (!program) {
        return false;
    }
    return DesktopLauncher::start(program->front(),
                                  std::vector<std::string>(program->begin() + 1, program->end()));
}

} // namespace tolvex
