// The entries of the reader's snooze menu: one per preset, titled with the moment the mail comes back.
// Main thread (the labels read ICU's default locale and zone).
#pragma once

#include "store/records/timestamp.h"
#include "sync/snooze_preset.h"

#include <string>
#include <vector>

namespace tolvex {

struct SnoozeMenuItem {
    SnoozePreset preset = SnoozePreset::laterToday;
    // The preset's title, " · " and the wake date's label.
    std::string title;
    Timestamp wake{};

    // In preset order, from the wake dates of `now`.
    static std::vector<SnoozeMenuItem> make(Timestamp now);
};

} // namespace tolvex
