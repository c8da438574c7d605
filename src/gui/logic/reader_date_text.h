// The dates of the reader pane in the user's locale and time zone (ICU's defaults, taken from the
// environment), in the locale's own date and time styles, never in fixed patterns. Main thread.
#pragma once

#include "store/records/timestamp.h"

#include <string>

namespace tolvex {

struct ReaderDateText {
    // "Today " and the short time for a date of today's calendar day; else the abbreviated date with the
    // short time.
    static std::string dateLabel(Timestamp date, Timestamp now);
    // The complete date with the short time ("Sunday, December 27, 2026 at 9:30 AM").
    static std::string completeDateTime(Timestamp date);
    // The complete date alone.
    static std::string completeDate(Timestamp date);
    // The abbreviated date with the short time ("Dec 27, 2026, 9:30 AM").
    static std::string abbreviatedDateTime(Timestamp date);
    static std::string shortTime(Timestamp date);
    // Both fall on the same day of the current calendar.
    static bool sameDay(Timestamp first, Timestamp second);
};

} // namespace tolvex
