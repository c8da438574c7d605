/*
 * Builds one entry per preset. The same now goes into both the wake date and its label, so the two
 * agree on which day is today.
 */
#include "gui/logic/snooze_menu_items.h"

#include "gui/logic/snooze_time_label.h"

namespace tolvex {

std::vector<SnoozeMenuItem> SnoozeMenuItem::make(Timestamp now) {
    std::vector<SnoozeMenuItem> items;
    for (const SnoozePreset preset : allSnoozePresets) {
        const Timestamp wake = wakeDate(preset, now);
        items.push_back(
            {preset, std::string(tolvex::title(preset)) + " · " + snoozeTimeLabel(wake, now), wake});
    }
    return items;
}

} // namespace tolvex
