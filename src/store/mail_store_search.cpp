#include "store/mail_store.h"
#include "store/sql/database_queue.h"
#include "store/text/full_text_prefix_matcher.h"
#include "store/text/full_text_terms.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/search_query.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace tolvex {

namespace {

// Ids per statement when the kept rows are read, well under the database's limit on arguments.
constexpr size_t kRowsPerRead = 500;
// Matching sets more than this many times the limit are served by a walk of the date index: about
// limit * messages / matches rows are read instead of every match being read and sorted.
constexpr size_t kWalkAbove = 16;
// For a small limit the newest rows are first tested in memory, this many per row asked for: when they
// hold enough matches, no full-text query lists every match of a short prefix.
constexpr size_t kQuickWalkRowsPerRow = 16;
constexpr size_t kQuickWalkMinimumRows = 256;
constexpr std::int64_t kQuickWalkLimit = 50;

struct Clause {
    std::string sql;
    std::vector<StoredValue> arguments;
};

// Ids from one or more selects that each take the same one argument.
struct IDSet {
    std::vector<std::string> selects;
    StoredValue argument;

    std::string sql() const {
        std::string result;
        for (const std::string& select : selects)
            result += (result.empty() ? "" : "\n UNION ") + select;
        return result;
    }
    std::vector<StoredValue> arguments() const { return std::vector<StoredValue>(selects.size(), argument); }
};

// The piece of a sender fragment whose trigrams narrow the rows: for an address, its local part with the
// "@" (the domain's trigrams are in most rows and would only lengthen the match), else the whole fragment.
std::string narrowingPiece(const std::string& fragment) {
    const size_t at = fragment.find('@');
    if (at == std::string::npos || at < 2)
        return fragment;
    return fragment.substr(0, at + 1);
}

} // namespace

std::vector<StoredMessage> MailStore::searchMessages(const SearchQuery& query,
                                                     const std::optional<std::string>& accountID,
                                                     std::int64_t limit) {
    if (query.isEmpty())
        return {};

    // Sets of matching ids, from the full-text tables: one per term and one per sender fragment. They
    // are read and intersected in memory, so rows are read by id instead of through a multi-index OR or
    // a walk of the date index.
    std::vector<IDSet> idSets;
    std::vector<Clause> conditions{{"message.hiddenByChange IS NULL", {}}};
    std::optional<FullTextPrefixMatcher> matcher;
    if (!GraphemeClusters::trimmingSpaces(query.text).empty()) {
        const std::optional<std::string> pattern = FullTextTerms::allPrefixesPattern(query.text);
        if (!pattern)
            return {};
        if (limit > 0 && limit <= kQuickWalkLimit)
            matcher = FullTextPrefixMatcher::make(FullTextTerms::split(query.text));
        // A message matches when each term is found in its header or in its body, so every term is its
        // own set of both tables; the sets are intersected in memory.
        for (const std::string& term : FullTextTerms::split(query.text)) {
            const std::optional<std::string> termPattern = FullTextTerms::allPrefixesPattern(term);
            if (!termPattern)
                return {};
            idSets.push_back({{"SELECT rowid AS id FROM message_ft WHERE message_ft MATCH ?",
                               "SELECT rowid FROM body_ft WHERE body_ft MATCH ?"},
                              StoredValue::of(*termPattern)});
        }
    }
    for (const std::string& fragment : query.from) {
        conditions.push_back(
            {"(instr(lower(message.fromAddress), ?) > 0 OR instr(lower(message.fromName), ?) > 0)",
             {StoredValue::of(fragment), StoredValue::of(fragment)}});
        // The trigram table narrows the rows to those holding every three-character piece of the
        // fragment (or of its narrowing piece), case folded; the test above then decides. Shorter
        // fragments test every row.
        if (const std::optional<std::string> phrase = FullTextTerms::trigramPhrase(narrowingPiece(fragment)))
            idSets.push_back(
                {{"SELECT rowid AS id FROM sender_ft WHERE sender_ft MATCH ?"}, StoredValue::of(*phrase)});
    }
    if (query.unread)
        conditions.push_back({"message.seen = ?", {StoredValue::of(!*query.unread)}});
    if (query.flagged)
        conditions.push_back({"message.flagged = 1", {}});
    if (query.hasAttachment)
        conditions.push_back({"message.hasAttachment = 1", {}});
    if (const std::optional<Timestamp> earliest = query.earliestDate(currentTimestamp()))
        conditions.push_back({"message.date >= ?", {StoredValue::of(*earliest)}});
    if (accountID)
        conditions.push_back({"message.accountID = ?", {StoredValue::of(*accountID)}});

    const std::vector<IDSet>& driving = idSets;
    std::string sql = "SELECT message.id FROM message";
    std::vector<StoredValue> arguments;
    for (size_t index = 0; index < conditions.size(); ++index) {
        sql += (index == 0 ? " WHERE " : " AND ") + conditions[index].sql;
        arguments.insert(arguments.end(), conditions[index].arguments.begin(),
                         conditions[index].arguments.end());
    }
    // The kept hits, their conditions tested and their dates read by id, a slice at a time.
    const std::string byID = "SELECT message.id, message.date FROM message WHERE message.id IN (";
    std::string byIDConditions = ")";
    for (const Clause& condition : conditions)
        byIDConditions += " AND " + condition.sql;
    sql += " ORDER BY message.date DESC LIMIT ?";
    std::vector<StoredValue> limited = arguments;
    limited.push_back(StoredValue::of(limit));

    // For a set much larger than the limit: the date index newest first, stopping at the limit.
    std::string walk = "SELECT message.id FROM message INDEXED BY message_date";
    const std::vector<StoredValue>& walkArguments = arguments;
    for (size_t index = 0; index < conditions.size(); ++index)
        walk += (index == 0 ? " WHERE " : " AND ") + conditions[index].sql;
    walk += " ORDER BY message.date DESC";
    std::string quickWalk = walk;
    quickWalk.replace(0, std::string("SELECT message.id").size(),
                      "SELECT message.id, message.subject, message.fromName, message.fromAddress, "
                      "message.snippet");

    return dbQueue->read([&](SQLConnection& db) {
        std::vector<std::int64_t> ids;
        if (matcher) {
            // The newest rows, each tested in memory against its header and its body text; kept only
            // when they hold the whole limit.
            SQLStatement rows = db.prepare(quickWalk);
            rows.bindValues(walkArguments);
            SQLStatement body = db.prepare("SELECT searchText FROM message_body WHERE messageRowID = ?");
            const size_t budget = std::max(kQuickWalkMinimumRows, kQuickWalkRowsPerRow * size_t(limit));
            for (size_t walked = 0; walked < budget && ids.size() < size_t(limit) && rows.step(); ++walked) {
                const SQLRow row = rows.row();
                const auto id = row.get<std::int64_t>("id");
                const auto column = [&row](const char* name) {
                    return row.get<std::optional<std::string>>(name).value_or("");
                };
                const std::string subject = column("subject"), fromName = column("fromName"),
                                  fromAddress = column("fromAddress"), snippet = column("snippet");
                bool found = matcher->matches({subject, fromName, fromAddress, snippet});
                if (!found) {
                    // Each term may be in the header or in the body.
                    body.bind(id);
                    if (body.step()) {
                        const std::string text = body.row().get<std::optional<std::string>>(0).value_or("");
                        found = matcher->matches({subject, fromName, fromAddress, snippet, text});
                    }
                }
                if (found)
                    ids.push_back(id);
            }
            if (ids.size() < size_t(limit))
                ids.clear();
        }
        if (ids.empty()) {
            std::vector<std::int64_t> hits;
            if (!driving.empty() && limit != 0) {
                for (size_t index = 0; index < driving.size(); ++index) {
                    // Each full-text table answers in rowid order; the lists of one set are merged.
                    std::vector<std::int64_t> set;
                    for (const std::string& select : driving[index].selects) {
                        std::vector<std::int64_t> found =
                            db.fetchAllWithValues<std::int64_t>(select, {driving[index].argument});
                        std::sort(found.begin(), found.end());
                        std::vector<std::int64_t> merged;
                        merged.reserve(set.size() + found.size());
                        std::set_union(set.begin(), set.end(), found.begin(), found.end(),
                                       std::back_inserter(merged));
                        set = std::move(merged);
                    }
                    if (index == 0) {
                        hits = std::move(set);
                    } else {
                        std::vector<std::int64_t> common;
                        std::set_intersection(hits.begin(), hits.end(), set.begin(), set.end(),
                                              std::back_inserter(common));
                        hits = std::move(common);
                    }
                    if (hits.empty())
                        break;
                }
            }
            if (driving.empty()) {
                ids = db.fetchAllWithValues<std::int64_t>(sql, limited);
            } else if (limit > 0 && hits.size() > kWalkAbove * size_t(limit)) {
                SQLStatement rows = db.prepare(walk);
                rows.bindValues(walkArguments);
                while (ids.size() < size_t(limit) && rows.step()) {
                    const auto id = rows.row().get<std::int64_t>("id");
                    if (std::binary_search(hits.begin(), hits.end(), id))
                        ids.push_back(id);
                }
            } else if (!hits.empty()) {
                // Newest first, rows without a date last, as the date index orders them.
                std::vector<std::pair<std::optional<std::string>, std::int64_t>> dated;
                for (size_t first = 0; first < hits.size(); first += kRowsPerRead) {
                    const size_t end = std::min(hits.size(), first + kRowsPerRead);
                    std::string slice = byID;
                    std::vector<StoredValue> values;
                    for (size_t index = first; index < end; ++index) {
                        slice += index == first ? "?" : ",?";
                        values.push_back(StoredValue::of(hits[index]));
                    }
                    values.insert(values.end(), arguments.begin(), arguments.end());
                    SQLStatement rows = db.prepare(slice + byIDConditions);
                    rows.bindValues(values);
                    while (rows.step()) {
                        const SQLRow row = rows.row();
                        dated.emplace_back(row.get<std::optional<std::string>>(1), row.get<std::int64_t>(0));
                    }
                }
                std::stable_sort(dated.begin(), dated.end(), [](const auto& left, const auto& right) {
                    if (left.first.has_value() != right.first.has_value())
                        return left.first.has_value();
                    return left.first && *left.first > *right.first;
                });
                // A negative limit keeps every row, as SQL's LIMIT does.
                for (size_t index = 0; index < dated.size() && (limit < 0 || index < size_t(limit)); ++index)
                    ids.push_back(dated[index].second);
            }
        }
        std::unordered_map<std::int64_t, size_t> positions;
        for (size_t index = 0; index < ids.size(); ++index)
            positions.emplace(ids[index], index);
        std::vector<std::optional<StoredMessage>> ordered(ids.size());
        for (size_t first = 0; first < ids.size(); first += kRowsPerRead) {
            const size_t end = std::min(ids.size(), first + kRowsPerRead);
            std::string rows = "SELECT * FROM message WHERE id IN (";
            std::vector<StoredValue> values;
            for (size_t index = first; index < end; ++index) {
                rows += index == first ? "?" : ",?";
                values.push_back(StoredValue::of(ids[index]));
            }
            rows += ")";
            for (StoredMessage& message : db.fetchAllWithValues<StoredMessage>(rows, values)) {
                const size_t position = positions.at(*message.id);
                ordered[position] = std::move(message);
            }
        }
        std::vector<StoredMessage> messages;
        messages.reserve(ordered.size());
        for (std::optional<StoredMessage>& message : ordered) {
            if (message) // gone if another process deleted it between the two reads
                messages.push_back(std::move(*message));
        }
        return messages;
    });
}

std::vector<StoredMessage> MailStore::searchMessagesMatching(const std::string& line,
                                                             const std::optional<std::string>& accountID,
                                                             std::int64_t limit) {
    return searchMessages(SearchQuery::parse(line), accountID, limit);
}

} // namespace tolvex
