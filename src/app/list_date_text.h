// The short date of a message list row, in the user's locale and time zone (ICU's defaults, taken from
// the environment). Formatters are made once per thread for each locale and zone. Any thread.
#pragma once

#include "store/records/timestamp.h"

#include <optional>
#include <string>

namespace tolvex {

// Empty for none; by the calendar: the short time for today, "Yesterday" (in every language) for
// yesterday, the abbreviated weekday when fewer than 7 whole days have elapsed (a later date too), the day
// with the abbreviated month within the current year, otherwise the numeric date.
std::string listDateText(const std::optional<Timestamp>& date, Timestamp now = currentTimestamp());

} // namespace tolvex
