/*
 * Measures and shortens text by splitting it into grapheme clusters, and formats dates and counts.
 * limitedText builds on the other text methods: it trims first, measures what is left, and cuts by
 * whole clusters, so no user-perceived character is split. The ICU-based formatters create a new
 * formatter on each call and share no state.
 */
#include "ai/mail_ai_text.h"

#include "content/local_date_text.h"
#include "store/text/grapheme_clusters.h"

#include <unicode/datefmt.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace tolvex {

std::string MailAIText::trimmed(std::string_view text) {
    std::string out;
    for (const std::string& cluster : GraphemeClusters::splitTrimmed(text)) {
        out += cluster;
    }
    return out;
}

std::int64_t MailAIText::characterCount(std::string_view text) {
    return static_cast<std::int64_t>(GraphemeClusters::split(text).size());
}

// A `count` at or above the cluster total returns the input bytes untouched. Zero or a negative
// `count` skips the loop and gives an empty string.
std::string MailAIText::firstCharacters(std::string_view text, std::int64_t count) {
    const std::vector<std::string> clusters = GraphemeClusters::split(text);
    if (count >= static_cast<std::int64_t>(clusters.size())) {
        return std::string(text);
    }
    std::string out;
    for (std::int64_t index = 0; index < count; ++index) {
        out += clusters[static_cast<std::size_t>(index)];
    }
    return out;
}

std::string MailAIText::limitedText(std::string_view text, std::int64_t limit, bool& cut) {
    std::string kept = trimmed(text);
    // Outer white space does not count towards the limit, because `kept` is already trimmed. The
    // marker comes on top of it: with limit 3, "abcdef" becomes "abc" plus the marker. `cut` is
    // not reset when the text fits, so the caller must initialise it; one flag can then cover
    // several calls.
    if (characterCount(kept) > limit) {
        kept = firstCharacters(kept, limit) + "\n[...]";
        cut = true;
    }
    return kept;
}

std::string MailAIText::dateText(const std::optional<std::chrono::sys_seconds>& date) {
    return date ? LocalDateText::abbreviated(*date) : "unknown date";
}

std::string MailAIText::fullDate(std::chrono::system_clock::time_point moment) {
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createDateInstance(icu::DateFormat::kFull));
    if (!formatter) {
        return {};
    }
    // ICU's UDate counts milliseconds since the Unix epoch, hence the conversion before the cast.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    icu::UnicodeString text;
    formatter->format(static_cast<UDate>(milliseconds), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string MailAIText::groupedCount(std::int64_t count) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> formatter(icu::NumberFormat::createInstance(status));
    // Without a usable formatter the count still appears, as plain digits without separators.
    if (U_FAILURE(status) || !formatter) {
        return std::to_string(count);
    }
    formatter->setGroupingUsed(true);
    icu::UnicodeString text;
    formatter->format(static_cast<int64_t>(count), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string MailAIText::counted(std::int64_t count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace tolvex
