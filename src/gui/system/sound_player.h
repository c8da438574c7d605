// Plays a short sound for the window app.
#pragma once

#include <filesystem>
#include <string>

namespace tolvex {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // A sound of the desktop's sound theme by its event name ("bell").
    virtual void playEvent(const std::string& eventID) = 0;
    virtual void playFile(const std::filesystem::path& file) = 0;
};

} // namespace tolvex
