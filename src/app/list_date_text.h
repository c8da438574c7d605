// The short date of a message list row, in the user's locale and time zone (ICU's defaults, taken from
// the environment). Pure; any thread.
#pragma once

#include "store/records/timestamp.h"

#include <optional>
#include <string>

namespace tolvex {

// Empty for none; the short time for today, "Yesterday" for yesterday, the abbreviated weekday for dates
// less than 7 days before `now`, otherwise the short date.
std::string listDateText(const std::optional<Timestamp>& date, Timestamp now = currentTimestamp());

} // namespace tolvex
