/*
 * Names a moment briefly: snoozeTimeLabel compares calendar days with sameDay, then picks
 * shortTime or weekdayHourMinute. ICU failures come back as false or an empty string, and a last
 * step fills an empty label from the C library's local time. The calendar and both formatters get
 * a freshly detected host zone, so a zone change while the program runs takes effect.
 */
#include "gui/logic/snooze_time_label.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

namespace tolvex {
namespace {

UDate toUDate(Timestamp moment) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The zone of the system as it is set now (ICU's default keeps the one it first read).
icu::TimeZone* hostZone() {
    // The caller owns the new zone. Each use here passes it to an ICU call that adopts it, so it
    // must not be deleted as well.
    return icu::TimeZone::detectHostTimeZone();
}

bool sameDay(const icu::Locale& locale, UDate first, UDate second) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(hostZone(), locale, status));
    if (U_FAILURE(status)) {
        return false;
    }
    // The first day's fields are read before the one calendar moves to the second moment. The year
    // and era are compared too, because day 45 comes round every year.
    calendar->setTime(first, status);
    const int era = calendar->get(UCAL_ERA, status);
    const int year = calendar->get(UCAL_EXTENDED_YEAR, status);
    const int day = calendar->get(UCAL_DAY_OF_YEAR, status);
    calendar->setTime(second, status);
    const bool same = calendar->get(UCAL_ERA, status) == era &&
                      calendar->get(UCAL_EXTENDED_YEAR, status) == year &&
                      calendar->get(UCAL_DAY_OF_YEAR, status) == day;
    // ICU calls do nothing once status holds a failure, so one test here covers all the calls
    // above.
    return U_SUCCESS(status) && same;
}

std::string weekdayHourMinute(const icu::Locale& locale, UDate moment) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return {};
    }
    // The letter j asks for the locale's preferred hour format and is valid only in a skeleton;
    // the generator replaces it with a letter the formatter accepts.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEEjmm"), status);
    if (U_FAILURE(status)) {
        return {};
    }
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) {
        return {};
    }
    format.adoptTimeZone(hostZone());
    icu::UnicodeString text;
    format.format(moment, text);
    return utf8(text);
}

std::string shortTime(const icu::Locale& locale, UDate moment) {
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
    if (!format) {
        return {};
    }
    format->adoptTimeZone(hostZone());
    icu::UnicodeString text;
    format->format(moment, text);
    return utf8(text);
}

} // namespace

std::string snoozeTimeLabel(Timestamp date, Timestamp now) {
    const icu::Locale& locale = icu::Locale::getDefault();
    const UDate moment = toUDate(date);
    std::string label =
        sameDay(locale, moment, toUDate(now)) ? shortTime(locale, moment) : weekdayHourMinute(locale, moment);
    if (label.empty()) {
        // Without ICU data: hours and minutes of the clock, never an empty label.
        const std::time_t seconds = std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(date));
        std::tm local{};
        localtime_r(&seconds, &local);
        // Room for "23:59" and its terminator; snprintf cuts anything longer.
        char text[8];
        std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
        label = text;
    }
    return label;
}

} // namespace tolvex
