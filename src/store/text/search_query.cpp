/*
 * Parses a search line into filters and free words, switches filter tokens in such a line, and
 * tests messages in memory. parse takes the tokens from tokenize, turns known operators into
 * fields and joins the other tokens into text. toggleFilterToken uses the same tokenizer and
 * quotes the tokens again, so that its result can be parsed anew. matches applies the filters only
 * and never looks at text, which the caller has to test separately.
 */
#include "store/text/search_query.h"

#include "store/text/grapheme_clusters.h"
#include "store/text/lower_casing.h"
#include "store/sql/stored_value.h"

#include <algorithm>

namespace tolvex {

namespace {

// Both operators must stay lower-case ASCII: parse compares them with lowered tokens and uses
// their length in bytes as a number of clusters.
constexpr std::string_view kFromOperator = "from:";
constexpr std::string_view kNewerThanOperator = "newer_than:";
constexpr std::int64_t kLargestAgeNumber = 9999;

// True when the first clusters of `clusters` are the ASCII characters of `prefix`, one each.
bool startsWith(const std::vector<std::string>& clusters, std::string_view prefix) {
    if (clusters.size() < prefix.size())
        return false;
    for (size_t index = 0; index < prefix.size(); ++index) {
        // A character with a combining mark is a longer cluster, so it does not count as the plain
        // prefix character.
        if (clusters[index].size() != 1 || clusters[index][0] != prefix[index])
            return false;
    }
    return true;
}

std::string joined(const std::vector<std::string>& clusters, size_t from) {
    std::string result;
    for (size_t index = from; index < clusters.size(); ++index)
        result += clusters[index];
    return result;
}

// C0 and C1 control characters and DEL: a cluster starts with one only when it is one.
bool isControl(const std::string& cluster) {
    const auto first = static_cast<unsigned char>(cluster[0]);
    if (first < 0x20 || first == 0x7F)
        return true;
    // In UTF-8 the C1 controls U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F.
    return first == 0xC2 && cluster.size() > 1 && static_cast<unsigned char>(cluster[1]) < 0xA0;
}

bool hasWhiteSpace(std::string_view text) {
    const std::vector<std::string> clusters = GraphemeClusters::split(text);
    return std::any_of(clusters.begin(), clusters.end(),
                       [](const std::string& cluster) { return GraphemeClusters::isWhiteSpace(cluster); });
}

// The value as the store keeps it (clamped to the storable years, cut to milliseconds), so that
// comparisons in memory give the answers of comparisons in SQL.
Timestamp atStoredPrecision(Timestamp timestamp) {
    // Dereferenced unchecked, so parseTimestamp has to accept whatever formatTimestamp writes.
    return *StoredValue::parseTimestamp(StoredValue::formatTimestamp(timestamp));
}

bool contains(const std::string& haystack, const std::string& needle) {
    // Only the haystack is lowered; the needle must be lower-case already, as parse makes the from
    // fragments.
    return LowerCasing::lower(haystack).find(needle) != std::string::npos;
}

} // namespace

std::vector<std::string> SearchQuery::tokenize(std::string_view line) {
    std::vector<std::string> tokens;
    std::string token;
    bool quoting = false;
    for (const std::string& cluster : GraphemeClusters::split(line)) {
        const bool space = GraphemeClusters::isWhiteSpace(cluster);
        // A quote may open inside a token: from:"board team" becomes the single token from:board
        // team. A quote left open runs to the end of the line.
        if (cluster[0] == '"') {
            // A quote carrying combining marks still counts as a quote; the marks stay in the token.
            quoting = !quoting;
            token.append(cluster, 1);
        } else if (isControl(cluster) && !space) {
            // Terms never carry control characters.
        } else if (quoting) {
            // A quoted line break or tab is a space of the term.
            token += isControl(cluster) ? std::string(" ") : cluster;
        } else if (!space) {
            token += cluster;
        } else if (!token.empty()) {
            tokens.push_back(std::move(token));
            token.clear();
        }
    }
    // An empty pair of quotes adds nothing, so it makes no token.
    if (!token.empty())
        tokens.push_back(std::move(token));
    return tokens;
}

std::optional<std::int64_t> SearchQuery::parseAge(std::string_view value) {
    const std::vector<std::string> clusters = GraphemeClusters::split(value);
    if (clusters.size() < 2)
        return std::nullopt;
    const std::string& unit = clusters.back();
    // At least two clusters exist, so number is not empty and its first character can be read.
    const std::string number = joined({clusters.begin(), clusters.end() - 1}, 0);

    size_t pos = 0;
    bool negative = false;
    if (number[0] == '+' || number[0] == '-') {
        negative = number[0] == '-';
        pos = 1;
    }
    if (pos == number.size())
        return std::nullopt;
    std::int64_t count = 0;
    for (; pos < number.size(); ++pos) {
        if (number[pos] < '0' || number[pos] > '9')
            return std::nullopt;
        // Capping at one above the limit keeps a long run of digits from overflowing and still
        // gets it refused: "12345d" reaches 1234, then 10000 instead of 12345, and fails the test
        // below.
        count = std::min(count * 10 + (number[pos] - '0'), kLargestAgeNumber + 1);
    }
    if (negative || count < 1 || count > kLargestAgeNumber)
        return std::nullopt;

    // Units are matched in lower case only; parse passes lowered text, so "2W" arrives as "2w" and
    // gives 14 days.
    if (unit == "d")
        return count;
    if (unit == "w")
        return count * 7;
    if (unit == "m")
        return count * 30;
    if (unit == "y")
        return count * 365;
    return std::nullopt;
}

SearchQuery SearchQuery::parse(std::string_view line) {
    SearchQuery query;
    std::vector<std::string> freeWords;
    for (const std::string& token : tokenize(line)) {
        const std::string lower = LowerCasing::lower(token);
        const std::vector<std::string> lowerClusters = GraphemeClusters::split(lower);
        const std::vector<std::string> tokenClusters = GraphemeClusters::split(token);
        // The operator is recognised in the lowered token, but the value is cut from the original
        // one and lowered afterwards: "FROM:Board" gives "board".
        if (startsWith(lowerClusters, kFromOperator) && tokenClusters.size() > kFromOperator.size()) {
            query.from.push_back(LowerCasing::lower(joined(tokenClusters, kFromOperator.size())));
        } else if (lower == kFromOperator) {
            // A bare operator asks for nothing.
        } else if (lower == "is:unread") {
            // The later of is:unread and is:read wins, as does the last readable age, while from
            // fragments add up.
            query.unread = true;
        } else if (lower == "is:read") {
            query.unread = false;
        } else if (lower == "is:flagged" || lower == "is:starred") {
            query.flagged = true;
        } else if (lower == "has:attachment" || lower == "has:attachments" || lower == "has:file" ||
                   lower == "has:files") {
            query.hasAttachment = true;
        } else if (const std::optional<std::int64_t> days =
                       startsWith(lowerClusters, kNewerThanOperator)
                           ? parseAge(joined(lowerClusters, kNewerThanOperator.size()))
                           : std::nullopt) {
            query.newerThanDays = days;
        } else {
            // An operator whose value cannot be read lands here too: "newer_than:soon" stays a
            // search word, in the case it was typed.
            freeWords.push_back(token);
        }
    }
    for (const std::string& word : freeWords) {
        if (!query.text.empty())
            query.text += ' ';
        query.text += word;
    }
    return query;
}

std::string SearchQuery::quoteToken(const std::string& token) {
    if (!hasWhiteSpace(token))
        return token;
    const size_t colon = token.find(':');
    // Quotes only the value when the part before the colon has no white space, so from:board team
    // becomes from:"board team". The token must hold no quote of its own, since that would end the
    // quoting early when the line is read again.
    if (colon != std::string::npos && !hasWhiteSpace(std::string_view(token).substr(0, colon)))
        return token.substr(0, colon + 1) + '"' + token.substr(colon + 1) + '"';
    return '"' + token + '"';
}

std::string SearchQuery::toggleFilterToken(std::string_view line,
                                           const std::function<bool(const std::string&)>& test,
                                           const std::optional<std::string>& tokenToAdd) {
    std::vector<std::string> tokens;
    for (std::string& token : tokenize(line)) {
        // The test sees the lowered token, but a token that is kept goes back in its original
        // case.
        if (!test(LowerCasing::lower(token)))
            tokens.push_back(std::move(token));
    }
    // Whether the filter was present is not checked here: the caller passes none to switch it off.
    if (tokenToAdd)
        tokens.push_back(*tokenToAdd);
    std::string result;
    for (const std::string& token : tokens) {
        if (!result.empty())
            result += ' ';
        result += quoteToken(token);
    }
    return result;
}

bool SearchQuery::isEmpty() const {
    // A quoted blank gets into text as a word of its own, so text is trimmed before the test.
    return GraphemeClusters::trimmingSpaces(text).empty() && !hasFilters();
}

bool SearchQuery::hasFilters() const {
    // unread is tested for presence, not for its value, because false stands for is:read and is a
    // filter too.
    return !from.empty() || unread.has_value() || flagged || hasAttachment || newerThanDays.has_value();
}

std::optional<Timestamp> SearchQuery::earliestDate(Timestamp now) const {
    if (!newerThanDays)
        return std::nullopt;
    // Far-past ages reach before the first storable year; the stored form clamps them there.
    return atStoredPrecision(now - std::chrono::days(*newerThanDays));
}

bool SearchQuery::matches(const StoredMessage& message, Timestamp now) const {
    // One comparison serves both: is:unread rejects a seen message, is:read one that is not seen.
    if (unread && message.seen == *unread)
        return false;
    if (flagged && !message.flagged)
        return false;
    // An unknown attachment state counts as no attachment.
    if (hasAttachment && !message.hasAttachment.value_or(false))
        return false;
    if (newerThanDays) {
        // A message without a date is older than any cut-off, as it is for the SQL test.
        if (!message.date || atStoredPrecision(*message.date) < *earliestDate(now))
            return false;
    }
    // Every fragment has to occur, but one may be found in the address and another in the name.
    for (const std::string& fragment : from) {
        if (!contains(message.fromAddress, fragment) && !contains(message.fromName, fragment))
            return false;
    }
    return true;
}

} // namespace tolvex
