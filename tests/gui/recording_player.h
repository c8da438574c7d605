// A sound player that plays nothing and notes each sound asked of it: "event <id>" or "file <name>".
#pragma once

#include "gui/system/sound_player.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tolvex::test {

class RecordingPlayer final : public SoundPlayer {
public:
    void playEvent(const std::string& eventID) override { played.push_back("event " + eventID); }
    void playFile(const std::filesystem::path& file) override {
        played.push_back("file " + file.filename().string());
    }
    std::vector<std::string> played;
};

} // namespace tolvex::test
