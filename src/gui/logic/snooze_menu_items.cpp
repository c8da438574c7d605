#include "gui/logic/snooze_menu_items.h"

#include "gui/logic/reader_date_text.h"

namespace tolvex {

std::string SnoozeMenuItem::label(Timestamp wake, Timestamp now) {
    return ReaderDateText::sameDay(wake, now) ? ReaderDateText::shortTime(wake)
                                              : ReaderDateText::weekdayAndTime(wake);
}

std::vector<SnoozeMenuItem> SnoozeMenuItem::make(Timestamp now) {
    std::vector<SnoozeMenuItem> items;
    for (const SnoozePreset preset : allSnoozePresets) {
        const Timestamp wake = wakeDate(preset, now);
        items.push_back({preset, std::string(tolvex::title(preset)) + " · " + label(wake, now), wake});
    }
    return items;
}

} // namespace tolvex
