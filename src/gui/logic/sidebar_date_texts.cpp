/*
 * Turns moments into display text through ICU formatters made anew for each call, so threads share
 * no formatter. time and dateAndTime differ only in the formatter they create; both hand it to
 * formatted, and formats packs the two as callbacks for the outbox rows.
 */
#include "gui/logic/sidebar_date_texts.h"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <chrono>
#include <memory>

namespace tolvex {

namespace {

std::string formatted(const icu::DateFormat* format, Timestamp moment) {
    // ICU's factories return null on failure; the text is then empty.
    if (format == nullptr) {
        return {};
    }
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch());
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds.count()), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

} // namespace

std::string SidebarDateTexts::time(Timestamp moment) {
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort));
    return formatted(format.get(), moment);
}

std::string SidebarDateTexts::dateAndTime(Timestamp moment) {
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    return formatted(format.get(), moment);
}

SidebarSections::Formats SidebarDateTexts::formats() {
    return {&SidebarDateTexts::time, &SidebarDateTexts::dateAndTime};
}

} // namespace tolvex
