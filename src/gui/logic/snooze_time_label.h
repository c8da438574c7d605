// The short name of a snooze time in menus, undo offers and rows of the Snoozed mailbox. Reads the
// locale and time zone anew on every call (ICU's defaults, taken from the environment). Any thread.
#pragma once

#include "store/records/timestamp.h"

#include <string>

namespace tolvex {

// The short time alone when `date` falls within today's calendar day, else the abbreviated weekday with
// the hour (in the locale's hour cycle, with its day-period marker where that is 12-hour) and the minute.
std::string snoozeTimeLabel(Timestamp date, Timestamp now = currentTimestamp());

} // namespace tolvex
