// The outbox rows' times in the user's locale and time zone (ICU's defaults): the short time alone, and
// the abbreviated date with the short time. Qt-free; any thread.
#pragma once

#include "gui/logic/sidebar_sections.h"
#include "store/records/timestamp.h"

#include <string>

namespace tolvex {

struct SidebarDateTexts {
    static std::string time(Timestamp moment);
    static std::string dateAndTime(Timestamp moment);
    static SidebarSections::Formats formats();
};

} // namespace tolvex
