#include "gui/system/canberra_sound_player.h"

#include <canberra.h>

namespace tolvex {

CanberraSoundPlayer::CanberraSoundPlayer() {
    if (ca_context_create(&context_) != CA_SUCCESS) {
        context_ = nullptr;
    }
}

CanberraSoundPlayer::~CanberraSoundPlayer() {
    if (context_ != nullptr) {
        ca_context_destroy(context_);
    }
}

// Failures (no sound device, no such sound) stay silent: a preview is not worth an error.
void CanberraSoundPlayer::playEvent(const std::string& eventID) {
    if (context_ != nullptr) {
        ca_context_play(context_, 0, CA_PROP_EVENT_ID, eventID.c_str(), nullptr);
    }
}

void CanberraSoundPlayer::playFile(const std::filesystem::path& file) {
    if (context_ != nullptr) {
        ca_context_play(context_, 0, CA_PROP_MEDIA_FILENAME, file.c_str(), nullptr);
    }
}

} // namespace tolvex
