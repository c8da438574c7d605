// The sound of new-mail notifications: the "notificationSound" choice ("default", "none" or the name of
// a sound of the desktop's sound theme) turned into notification hints, the list of names, and previews.
#pragma once

#include "gui/system/sound_player.h"

#include <QVariantMap>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class NotificationSounds {
public:
    static const std::filesystem::path standardFolder;

    NotificationSounds(std::filesystem::path folder, std::shared_ptr<SoundPlayer> player);

    // The ".oga" files of the folder, without extension, sorted; an unreadable folder gives none.
    std::vector<std::string> systemSoundNames() const;
    // The file name of a listed sound while it exists; nothing is copied.
    std::optional<std::string> installSystemSound(const std::string& name) const;
    // The hints for a notification with this choice; an unknown name gets the default sound.
    QVariantMap hints(const std::string& choice) const;
    void previewSound(const std::string& choice) const;

private:
    std::filesystem::path folder_;
    std::shared_ptr<SoundPlayer> player_;
};

} // namespace tolvex
