// Text measures and locale texts shared by the mail AI requests. Characters are user-perceived
// characters (extended grapheme clusters). Dates and counts follow the locale of the environment.
// Pure; callable from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

struct MailAIText {
    // `text` without Unicode white space and line breaks at both ends.
    static std::string trimmed(std::string_view text);
    static std::int64_t characterCount(std::string_view text);
    // The first `count` characters of `text` (all of it when it is shorter).
    static std::string firstCharacters(std::string_view text, std::int64_t count);
    // The trimmed text, cut to `limit` characters with "\n[...]" appended when it is longer; `cut` is set
    // then.
    static std::string limitedText(std::string_view text, std::int64_t limit, bool& cut);

    // "unknown date", or the abbreviated date with the short time.
    static std::string dateText(const std::optional<std::chrono::sys_seconds>& date);
    // The date of `moment` in the complete style (weekday, month name, day, year), without a time.
    static std::string fullDate(std::chrono::system_clock::time_point moment);
    // A whole number with the locale's grouping separators ("12,345").
    static std::string groupedCount(std::int64_t count);
    // "1 message", "2 messages", "0 messages": the count in plain decimal, the noun plural unless 1.
    static std::string counted(std::int64_t count, const std::string& noun);
};

} // namespace tolvex
