/*
 * Formats a moment with ICU's default locale and zone; the public functions differ only in the
 * date style they hand to the shared helper, and the time style is short throughout.
 */
#include "content/local_date_text.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace tolvex {
namespace {

std::string format(std::chrono::sys_seconds moment, icu::DateFormat::EStyle dateStyle) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort));
    // Without a formatter the result is empty text, not an error.
    if (!formatter) {
        return {};
    }
    icu::UnicodeString text;
    // UDate counts milliseconds, so 60 seconds become 60000.0.
    formatter->format(static_cast<UDate>(moment.time_since_epoch().count()) * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string LocalDateText::full(std::chrono::sys_seconds moment) {
    return format(moment, icu::DateFormat::kFull);
}

std::string LocalDateText::abbreviated(std::chrono::sys_seconds moment) {
    return format(moment, icu::DateFormat::kMedium);
}

std::string LocalDateText::longDate(std::chrono::sys_seconds moment) {
    return format(moment, icu::DateFormat::kLong);
}

} // namespace tolvex
