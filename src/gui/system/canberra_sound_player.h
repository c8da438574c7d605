// Sounds through libcanberra, the desktop's event sounds.
#pragma once

#include "gui/system/sound_player.h"

struct ca_context;

namespace tolvex {

class CanberraSoundPlayer final : public SoundPlayer {
public:
    CanberraSoundPlayer();
    ~CanberraSoundPlayer() override;
    // Copying is ruled out because each copy's destructor would destroy the same context.
    CanberraSoundPlayer(const CanberraSoundPlayer&) = delete;
    CanberraSoundPlayer& operator=(const CanberraSoundPlayer&) = delete;

    void playEvent(const std::string& eventID) override;
    void playFile(const std::filesystem::path& file) override;

private:
    // Null when the context could not be created; playing then does nothing and the destructor
    // skips it.
    ca_context* context_ = nullptr;
};

} // namespace tolvex
