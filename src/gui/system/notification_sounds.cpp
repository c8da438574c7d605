/*
 * Turns a sound choice into notification hints or a preview played through player_. Both take
 * "none" and "default" first and send other names through installSystemSound, which accepts only
 * what systemSoundNames finds in the folder at that moment.
 */
#include "gui/system/notification_sounds.h"

#include <algorithm>
#include <system_error>

namespace tolvex {

const std::filesystem::path NotificationSounds::standardFolder = "/usr/share/sounds/freedesktop/stereo";

NotificationSounds::NotificationSounds(std::filesystem::path folder, std::shared_ptr<SoundPlayer> player)
    : folder_(std::move(folder)), player_(std::move(player)) {}

std::vector<std::string> NotificationSounds::systemSoundNames() const {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code forms do not throw: a failure ends the loop and the names found so far are
    // kept.
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() == ".oga") {
            names.push_back(entry->path().stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> NotificationSounds::installSystemSound(const std::string& name) const {
    const std::vector<std::string> names = systemSoundNames();
    // The name must equal a listed stem, so text with a slash in it never gets joined to the
    // folder.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        return std::nullopt;
    }
    std::error_code error;
    const std::string file = name + ".oga";
    return std::filesystem::is_regular_file(folder_ / file, error) ? std::optional(file) : std::nullopt;
}

QVariantMap NotificationSounds::hints(const std::string& choice) const {
    if (choice == "none") {
        return {{QStringLiteral("suppress-sound"), true}};
    }
    // With "bell.oga" in the folder, "bell" gives its full path as sound-file; a name no longer
    // there falls through to the themed sound.
    if (choice != "default") {
        if (const std::optional<std::string> file = installSystemSound(choice)) {
            return {{QStringLiteral("sound-file"), QString::fromStdString((folder_ / *file).string())}};
        }
    }
    return {{QStringLiteral("sound-name"), QStringLiteral("message-new-email")}};
}

void NotificationSounds::previewSound(const std::string& choice) const {
    if (choice == "none" || !player_) {
        return;
    }
    if (choice == "default") {
        player_->playEvent("bell");
        return;
    }
    // Unlike in hints, a name that is not found has no fallback and stays silent.
    if (const std::optional<std::string> file = installSystemSound(choice)) {
        player_->playFile(folder_ / *file);
    }
}

} // namespace tolvex
