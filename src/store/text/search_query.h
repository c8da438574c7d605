// One line of the search language, parsed: free words plus the filters from:, is:, has: and
// newer_than:. A plain value; parsing never fails (whatever is not a valid filter stays a free word).
// Every function here is pure and callable from any thread.
#pragma once

#include "store/records/stored_message.h"
#include "store/records/timestamp.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct SearchQuery {
    // The free words as typed, joined by single spaces.
    std::string text;
    // Sender fragments in lower case; every one must match.
    std::vector<std::string> from;
    // true: only unread messages; false: only read ones.
    std::optional<bool> unread;
    bool flagged = false;
    bool hasAttachment = false;
    // Only messages dated within this many days before now.
    std::optional<std::int64_t> newerThanDays;

    bool operator==(const SearchQuery&) const = default;

    static SearchQuery parse(std::string_view line);
    // The tokens of a line: white space outside double quotes separates, the quotes themselves are
    // dropped; no token is empty.
    static std::vector<std::string> tokenize(std::string_view line);
    // Days of an age such as "7d", "2w", "3m", "1y" (1 to 9999 units); none when it is not valid.
    static std::optional<std::int64_t> parseAge(std::string_view value);
    // A token written so that tokenising gives it back: `from:"sales team"`, `"two words"`.
    static std::string quoteToken(const std::string& token);
    // The line without the tokens for which `test` (given the token in lower case) is true, with
    // `tokenToAdd` appended when given.
    static std::string toggleFilterToken(std::string_view line,
                                         const std::function<bool(const std::string&)>& test,
                                         const std::optional<std::string>& tokenToAdd);

    // True when there are no free words (ignoring blanks) and no filter.
    bool isEmpty() const;
    bool hasFilters() const;
    // The in-memory test of the filters (the free words are not tested).
    bool matches(const StoredMessage& message, Timestamp now = currentTimestamp()) const;
    // The earliest date newerThanDays lets through: now minus the days, never before the earliest
    // storable time, at stored precision. None when newerThanDays is absent.
    std::optional<Timestamp> earliestDate(Timestamp now) const;
};

} // namespace tolvex
