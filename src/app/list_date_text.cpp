#include "app/list_date_text.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace tolvex {
namespace {

UDate toUDate(Timestamp moment) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

std::string formatted(icu::DateFormat* formatter, UDate moment) {
    if (formatter == nullptr) {
        return {};
    }
    icu::UnicodeString text;
    formatter->format(moment, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Local midnight of the day holding `moment`, moved by `days`; absent when ICU cannot say.
std::optional<UDate> startOfDay(UDate moment, int days) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status) || !calendar) {
        return std::nullopt;
    }
    calendar->setTime(moment, status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    calendar->add(UCAL_DATE, days, status);
    const UDate start = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return start;
}

} // namespace

std::string listDateText(const std::optional<Timestamp>& date, Timestamp now) {
    if (!date) {
        return {};
    }
    const UDate moment = toUDate(*date);
    const UDate current = toUDate(now);
    const std::optional<UDate> today = startOfDay(current, 0);
    const std::optional<UDate> tomorrow = startOfDay(current, 1);
    const std::optional<UDate> yesterday = startOfDay(current, -1);
    if (today && tomorrow && moment >= *today && moment < *tomorrow) {
        const std::unique_ptr<icu::DateFormat> time(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
        return formatted(time.get(), moment);
    }
    if (today && yesterday && moment >= *yesterday && moment < *today) {
        return "Yesterday";
    }
    if (*date > now - std::chrono::days(7)) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat weekday(icu::UnicodeString("EEE"), status);
        return U_FAILURE(status) ? std::string() : formatted(&weekday, moment);
    }
    const std::unique_ptr<icu::DateFormat> day(icu::DateFormat::createDateInstance(icu::DateFormat::kShort));
    return formatted(day.get(), moment);
}

} // namespace tolvex
