/*
 * Turns a date into a short text relative to a given moment: a time, "Yesterday", a weekday, a day
 * with month, or a numeric date. The ICU calendar and formatters come from a cache per thread,
 * rebuilt when the default locale or time zone changes. The day and year boundaries are kept with
 * them and computed again when the given moment changes. The first matching test decides, so the
 * order of the tests matters. If the boundaries cannot be computed, the numeric form is used.
 */
#include "app/list_date_text.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>
#include <optional>

namespace tolvex {
namespace {

// UDate is a floating-point count of milliseconds since 1970, so finer parts of the timestamp are
// dropped.
UDate toUDate(Timestamp moment) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// The calendar and formatters of one locale and zone.
struct Formatters {
    // Locale and zone are the key by which currentFormatters decides whether this set still fits.
    std::string locale;
    icu::UnicodeString zone;
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormat> time;
    std::unique_ptr<icu::DateFormat> weekday;
    std::unique_ptr<icu::DateFormat> dayAndMonth;
    std::unique_ptr<icu::DateFormat> numeric;
    // The day boundaries around the last `now` asked about.
    std::optional<UDate> boundariesOf;
    // These six values are meaningful only while boundariesOf holds the moment they were computed
    // for.
    UDate yesterday = 0;
    UDate today = 0;
    UDate tomorrow = 0;
    UDate sevenDaysBefore = 0;
    UDate yearStart = 0;
    UDate nextYearStart = 0;
};

// A skeleton names the wanted fields and the generator finds their order for the locale: "MMMd"
// gives month before day in American English and day before month in British English. Returns null
// on failure, which formatted() turns into an empty text.
std::unique_ptr<icu::DateFormat> fromSkeleton(icu::DateTimePatternGenerator* generator,
                                              const icu::Locale& locale, const char* skeleton) {
    if (generator == nullptr) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    return U_FAILURE(status) ? nullptr : std::move(format);
}

// The parts fail independently: one that cannot be made stays null and the others remain usable.
std::unique_ptr<Formatters> makeFormatters(const icu::Locale& locale, const icu::UnicodeString& zone) {
    auto made = std::make_unique<Formatters>();
    made->locale = locale.getName();
    made->zone = zone;
    UErrorCode status = U_ZERO_ERROR;
    made->calendar.reset(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status)) {
        made->calendar.reset();
    }
    made->time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    // ICU functions do nothing when handed a status that already holds a failure, so without this
    // reset a failed calendar would also cost the three patterns.
    status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    icu::DateTimePatternGenerator* patterns = U_FAILURE(status) ? nullptr : generator.get();
    made->weekday = fromSkeleton(patterns, locale, "EEE");
    made->dayAndMonth = fromSkeleton(patterns, locale, "MMMd");
    made->numeric = fromSkeleton(patterns, locale, "yMd");
    return made;
}

// Each thread has its own set, so the calendar, which is changed while computing, is not shared.
// The reference holds until a later call on the same thread finds another locale or zone and
// replaces the set.
Formatters& currentFormatters() {
    thread_local std::unique_ptr<Formatters> cached;
    const icu::Locale& locale = icu::Locale::getDefault();
    // createDefault returns a new object that the caller owns.
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString zoneID;
    zone->getID(zoneID);
    if (!cached || cached->locale != locale.getName() || cached->zone != zoneID) {
        cached = makeFormatters(locale, zoneID);
    }
    return *cached;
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

// Local midnight of the day holding `moment`, moved by `days`.
UDate startOfDay(icu::Calendar& calendar, UDate moment, int days, UErrorCode& status) {
    calendar.setTime(moment, status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    // Moves by calendar days and not by 24 hours, because a day with a clock change can last 23 or
    // 25 hours.
    calendar.add(UCAL_DATE, days, status);
    return calendar.getTime(status);
}

// Local midnight of the first day of the year holding `moment`, moved by `years`.
UDate startOfYear(icu::Calendar& calendar, UDate moment, int years, UErrorCode& status) {
    calendar.setTime(moment, status);
    calendar.set(UCAL_DAY_OF_YEAR, 1);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    calendar.add(UCAL_YEAR, years, status);
    return calendar.getTime(status);
}

// Needs a calendar that is not null. The ICU calls share one status, so a failure in any of them
// is seen by the single check at the end, and the marker is then cleared so that partial values
// are not reused.
bool computeBoundaries(Formatters& formatters, UDate now) {
    if (formatters.boundariesOf == now) {
        return true;
    }
    icu::Calendar& calendar = *formatters.calendar;
    UErrorCode status = U_ZERO_ERROR;
    formatters.yesterday = startOfDay(calendar, now, -1, status);
    formatters.today = startOfDay(calendar, now, 0, status);
    formatters.tomorrow = startOfDay(calendar, now, 1, status);
    // Fewer than 7 whole days have elapsed since a moment exactly when it is after this one.
    calendar.setTime(now, status);
    // Keeps the time of day. If now is Wednesday 15:00, the limit is the Wednesday before at
    // 15:00: a message from 16:00 that day still shows its weekday, one from 14:00 does not.
    calendar.add(UCAL_DATE, -7, status);
    formatters.sevenDaysBefore = calendar.getTime(status);
    formatters.yearStart = startOfYear(calendar, now, 0, status);
    formatters.nextYearStart = startOfYear(calendar, now, 1, status);
    if (U_FAILURE(status)) {
        formatters.boundariesOf.reset();
        return false;
    }
    formatters.boundariesOf = now;
    return true;
}

} // namespace

std::string listDateText(const std::optional<Timestamp>& date, Timestamp now) {
    if (!date) {
        return {};
    }
    Formatters& formatters = currentFormatters();
    const UDate moment = toUDate(*date);
    const UDate current = toUDate(now);
    if (!formatters.calendar) {
        return formatted(formatters.numeric.get(), moment);
    }
    if (!computeBoundaries(formatters, current)) {
        return formatted(formatters.numeric.get(), moment);
    }
    // The start of the day is included and the end is not, so midnight belongs to exactly one day.
    if (moment >= formatters.today && moment < formatters.tomorrow) {
        return formatted(formatters.time.get(), moment);
    }
    if (moment >= formatters.yesterday && moment < formatters.today) {
        return "Yesterday";
    }
    if (moment > formatters.sevenDaysBefore) {
        return formatted(formatters.weekday.get(), moment);
    }
    // The weekday test comes before this one, so around New Year a recent date in the old year
    // still gets its weekday. On 3 January, 30 December shows a weekday and 20 December the
    // numeric form.
    if (moment >= formatters.yearStart && moment < formatters.nextYearStart) {
        return formatted(formatters.dayAndMonth.get(), moment);
    }
    return formatted(formatters.numeric.get(), moment);
}

} // namespace tolvex
