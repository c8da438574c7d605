/*
 * Formats moments with ICU, building a new formatter or calendar on each call, so nothing is
 * cached between calls. The public functions differ only in the pair of styles they pass down to
 * one shared helper. The date label first compares calendar days and then picks the short or the
 * longer form.
 */
#include "gui/logic/reader_date_text.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace tolvex {
namespace {

// ICU counts time in milliseconds, so finer parts of the timestamp are dropped here.
UDate toUDate(Timestamp moment) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// Gives an empty string when ICU could not create the formatter; callers see that instead of an
// error.
std::string formatted(icu::DateFormat* formatter, Timestamp moment) {
    if (formatter == nullptr) {
        return {};
    }
    icu::UnicodeString text;
    formatter->format(toUDate(moment), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string styled(icu::DateFormat::EStyle date, icu::DateFormat::EStyle time, Timestamp moment) {
    const std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateTimeInstance(date, time));
    return formatted(formatter.get(), moment);
}

} // namespace

std::string ReaderDateText::dateLabel(Timestamp date, Timestamp now) {
    if (sameDay(date, now)) {
        return "Today " + shortTime(date);
    }
    return abbreviatedDateTime(date);
}

std::string ReaderDateText::completeDateTime(Timestamp date) {
    return styled(icu::DateFormat::kFull, icu::DateFormat::kShort, date);
}

std::string ReaderDateText::completeDate(Timestamp date) {
    return styled(icu::DateFormat::kFull, icu::DateFormat::kNone, date);
}

std::string ReaderDateText::abbreviatedDateTime(Timestamp date) {
    return styled(icu::DateFormat::kMedium, icu::DateFormat::kShort, date);
}

std::string ReaderDateText::shortTime(Timestamp date) {
    return styled(icu::DateFormat::kNone, icu::DateFormat::kShort, date);
}

// A calendar failure counts as different days, so dateLabel then falls back to the full
// abbreviated date.
bool ReaderDateText::sameDay(Timestamp first, Timestamp second) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    if (U_FAILURE(status)) {
        return false;
    }
    calendar->setTime(toUDate(first), status);
    // The extended year runs on across eras, so equal year numbers of two eras are not confused.
    const int year = calendar->get(UCAL_EXTENDED_YEAR, status);
    const int day = calendar->get(UCAL_DAY_OF_YEAR, status);
    calendar->setTime(toUDate(second), status);
    const bool same =
        year == calendar->get(UCAL_EXTENDED_YEAR, status) && day == calendar->get(UCAL_DAY_OF_YEAR, status);
    // ICU calls do nothing once status holds a failure, so this one check covers all the calls
    // above.
    return U_SUCCESS(status) && same;
}

} // namespace tolvex
