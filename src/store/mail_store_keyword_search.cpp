/*
 * Turns a question in everyday words into keywords and ranks stored messages by how well they
 * match. The words left after filtering form one any-term pattern, which runs against two
 * full-text tables whose scores are added up per row id. The matching rows are then fetched with
 * the account and hidden filters, copies of the same message are merged, and the rest is sorted
 * before the limit cuts it.
 */
#include "store/sql/database_queue.h"
#include "store/text/full_text_terms.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/lower_casing.h"
#include "store/mail_store.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tolvex {

namespace {

// Sums that differ by no more than this count as equal, so the date decides and not rounding
// noise.
constexpr double kScoreTolerance = 0.000001;

// Compared with pieces that are already lowercased, so new entries must be lowercase too.
const std::unordered_set<std::string>& stopWords() {
    static const std::unordered_set<std::string> words{
        "a",     "an",    "the",    "is",     "are",    "was",     "were",     "be",    "been",   "am",
        "do",    "does",  "did",    "have",   "has",    "had",     "i",        "me",    "my",     "mine",
        "we",    "our",   "us",     "you",    "your",   "it",      "its",      "this",  "that",   "these",
        "those", "of",    "in",     "on",     "at",     "to",      "for",      "with",  "from",   "by",
        "about", "and",   "or",     "but",    "not",    "no",      "what",     "when",  "where",  "who",
        "whom",  "which", "why",    "how",    "much",   "many",    "can",      "could", "should", "would",
        "will",  "shall", "may",    "there",  "any",    "some",    "all",      "get",   "got",    "tell",
        "show",  "find",  "email",  "emails", "mail",   "message", "messages", "say",   "said",   "says",
        "sent",  "send",  "please", "last",   "latest", "recent"};
    return words;
}

// Marks count as part of a word, so a letter followed by a combining accent is not split. U8_NEXT
// yields a negative value for malformed UTF-8, which therefore ends a word.
bool isWordCodePoint(UChar32 c) {
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

struct ScoredMessage {
    StoredMessage message;
    double score = 0;
};

// Higher score first; scores within the tolerance go by date, newest first, dateless last.
bool ranksBefore(const ScoredMessage& left, const ScoredMessage& right) {
    // Ties are not transitive: of the scores 0, 0.0000008 and 0.0000016, neighbours tie but the
    // outer two do not.
    if (std::abs(left.score - right.score) > kScoreTolerance)
        return left.score > right.score;
    return left.message.date.value_or(Timestamp::min()) > right.message.date.value_or(Timestamp::min());
}

} // namespace

// Keywords come back in question order without repeats: "Where is the invoice from Anna?" gives
// "invoice" and "anna".
std::vector<std::string> MailStore::questionKeywords(const std::string& question) {
    const std::string lower = LowerCasing::lower(question);
    std::vector<std::string> keywords;
    std::unordered_set<std::string> kept;
    const auto keep = [&](std::string piece) {
        // Length is counted in grapheme clusters, not bytes, so a single accented letter is
        // dropped although it takes several bytes.
        if (GraphemeClusters::split(piece).size() < 2 || stopWords().count(piece) || kept.count(piece))
            return;
        kept.insert(piece);
        keywords.push_back(std::move(piece));
    };

    std::string piece;
    std::int32_t offset = 0;
    const auto length = std::int32_t(lower.size());
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 c;
        // Moves offset past one code point, so the bytes from start to offset are that character.
        // An apostrophe separates: "don't" yields "don" and "t", and the length rule drops "t".
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(lower.data()), offset, length, c);
        if (isWordCodePoint(c)) {
            piece.append(lower, size_t(start), size_t(offset - start));
        } else if (!piece.empty()) {
            keep(std::move(piece));
            // A moved-from string has unspecified content, so it must be cleared before the next
            // word.
            piece.clear();
        }
    }
    // A question that ends in a word has no separator after it to hand over the last piece.
    if (!piece.empty())
        keep(std::move(piece));
    return keywords;
}

std::vector<StoredMessage> MailStore::searchByKeywords(const std::string& question,
                                                       const std::vector<std::string>& accountIDs,
                                                       std::int64_t limit) {
    const std::vector<std::string> keywords = questionKeywords(question);
    if (keywords.empty() || accountIDs.empty() || limit <= 0)
        return {};
    std::string joinedKeywords;
    for (const std::string& keyword : keywords)
        joinedKeywords += (joinedKeywords.empty() ? "" : " ") + keyword;
    const std::optional<std::string> pattern = FullTextTerms::anyTermPattern(joinedKeywords);
    if (!pattern)
        return {};

    return dbQueue->read([&](SQLConnection& db) {
        // Message row id to score; std::map keeps the fetch statement's arguments in a fixed order.
        std::map<std::int64_t, double> scores;
        const auto score = [&](const char* sql, double weight) {
            SQLStatement statement = db.prepare(sql);
            statement.bind(*pattern);
            while (statement.step()) {
                const SQLRow row = statement.row();
                // bm25 gives better matches lower, negative values, so subtracting makes higher
                // better. A row with -3 in message_ft and -1.5 in body_ft ends at 2 * 3 + 1 * 1.5
                // = 7.5; a row found in one table has just that part.
                scores[row.get<std::int64_t>(0)] -= weight * row.get<double>(1);
            }
        };
        // Ascending order puts the best matches first, so the cap keeps those. It applies before
        // the account and hidden filters below.
        score("SELECT rowid, bm25(message_ft) AS r FROM message_ft WHERE message_ft MATCH ? ORDER BY r "
              "LIMIT 200",
              2);
        score("SELECT rowid, bm25(body_ft) AS r FROM body_ft WHERE body_ft MATCH ? ORDER BY r LIMIT 200", 1);
        if (scores.empty())
            return std::vector<StoredMessage>{};

        // The values must follow the order of the placeholders: row ids first, then account ids.
        std::vector<StoredValue> arguments;
        for (const auto& [rowID, ignored] : scores)
            arguments.push_back(StoredValue::of(rowID));
        for (const std::string& accountID : accountIDs)
            arguments.push_back(StoredValue::of(accountID));
        const std::vector<StoredMessage> rows = db.fetchAllWithValues<StoredMessage>(
            "SELECT * FROM message WHERE id IN (" + placeholderList(scores.size()) + ") AND accountID IN (" +
                placeholderList(accountIDs.size()) + ") AND hiddenByChange IS NULL",
            arguments);

        // One entry per copy key, in the order the keys were first met.
        std::vector<ScoredMessage> ranked;
        std::unordered_map<std::string, size_t> indexByKey;
        for (const StoredMessage& message : rows) {
            const double messageScore = scores.at(*message.id);
            // Copies in several mailboxes of one account share a message ID and so become one
            // entry, the best-scoring copy. Without a message ID the row id makes the key unique,
            // as in "row-17". The separator keeps the account ID from running into the rest.
            const std::string key =
                message.accountID + '\x1f' +
                (message.messageID ? *message.messageID : "row-" + std::to_string(*message.id));
            // The size before the push is the index the new entry will get.
            const auto [found, inserted] = indexByKey.emplace(key, ranked.size());
            if (inserted)
                ranked.push_back({message, messageScore});
            else if (messageScore > ranked[found->second].score)
                ranked[found->second] = {message, messageScore};
        }

        // Insertion sort: the tolerance makes the order no strict weak ordering, which std::sort
        // needs; at most 400 entries.
        for (size_t index = 1; index < ranked.size(); ++index) {
            for (size_t position = index; position > 0 && ranksBefore(ranked[position], ranked[position - 1]);
                 --position)
                std::swap(ranked[position], ranked[position - 1]);
        }

        std::vector<StoredMessage> result;
        // The limit counts merged entries, so copies of one message do not use up places.
        for (size_t index = 0; index < ranked.size() && std::int64_t(index) < limit; ++index)
            result.push_back(std::move(ranked[index].message));
        return result;
    });
}

} // namespace tolvex
