#include "store/mail_store.h"
#include "store/sql/database_queue.h"
#include "store/text/full_text_prefix_matcher.h"
#include "store/text/full_text_terms.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/search_query.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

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

} // namespace

std::vector<StoredMessage> MailStore::searchMessages(const SearchQuery& query,
                                                     const std::optional<std::string>& accountID,
                                                     std::int64_t limit) {
    if (query.isEmpty())
        return {};

    // Sets of matching ids, from the full-text tables. The first one drives the query, so rows are read
    // by id instead of through a multi-index OR or a walk of the date index; the others filter.
    std::vector<IDSet> idSets;
    std::vector<Clause> conditions{{"message.hiddenByChange IS NULL", {}}};
    std::optional<FullTextPrefixMatcher> matcher;
    if (!GraphemeClusters::trimmingSpaces(query.text).empty()) {
        const std::optional<std::string> pattern = FullTextTerms::allPrefixesPattern(query.text);
        if (!pattern)
            return {};
        if (limit > 0 && limit <= kQuickWalkLimit)
            matcher = FullTextPrefixMatcher::make(FullTextTerms::split(query.text));
        idSets.push_back({{"SELECT rowid AS id FROM message_ft WHERE message_ft MATCH ?",
                           "SELECT rowid FROM body_ft WHERE body_ft MATCH ?"},
                          StoredValue::of(*pattern)});
    }
    for (const std::string& fragment : query.from) {
        conditions.push_back(
            {"(instr(lower(message.fromAddress), ?) > 0 OR instr(lower(message.fromName), ?) > 0)",
             {StoredValue::of(fragment), StoredValue::of(fragment)}});
        // The trigram table narrows the rows to those holding every three-character piece of the
        // fragment, case folded; the test above then decides. Shorter fragments test every row.
        if (const std::optional<std::string> phrase = FullTextTerms::trigramPhrase(fragment))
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

    std::vector<StoredValue> arguments;
    const auto add = [&arguments](const Clause& clause) {
        arguments.insert(arguments.end(), clause.arguments.begin(), clause.arguments.end());
    };
    std::string sql = "SELECT message.id FROM message";
    for (size_t index = 0; index < idSets.size(); ++index) {
        if (index == 0) {
            sql = "SELECT message.id FROM (" + idSets[index].sql() +
                  ") AS hit CROSS JOIN message ON message.id = hit.id";
            add({"", idSets[index].arguments()});
        } else {
            conditions.push_back({"message.id IN (" + idSets[index].sql() + ")", idSets[index].arguments()});
        }
    }
    // Only ids and dates are sorted; the full rows are read for the ids kept.
    for (size_t index = 0; index < conditions.size(); ++index) {
        sql += (index == 0 ? " WHERE " : " AND ") + conditions[index].sql;
        add(conditions[index]);
    }
    sql += " ORDER BY message.date DESC LIMIT ?";
    arguments.push_back(StoredValue::of(limit));

    // For a set much larger than the limit: the date index newest first, stopping at the limit.
    std::string walk = "SELECT message.id FROM message INDEXED BY message_date";
    std::vector<StoredValue> walkArguments;
    for (size_t index = 0; index < conditions.size(); ++index) {
        walk += (index == 0 ? " WHERE " : " AND ") + conditions[index].sql;
        walkArguments.insert(walkArguments.end(), conditions[index].arguments.begin(),
                             conditions[index].arguments.end());
    }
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
                bool found = matcher->matches(
                    {column("subject"), column("fromName"), column("fromAddress"), column("snippet")});
                if (!found) {
                    body.bind(id);
                    if (body.step())
                        found =
                            matcher->matches({body.row().get<std::optional<std::string>>(0).value_or("")});
                }
                if (found)
                    ids.push_back(id);
            }
            if (ids.size() < size_t(limit))
                ids.clear();
        }
        if (ids.empty()) {
            std::vector<std::int64_t> hits;
            if (!idSets.empty() && limit > 0) {
                // Each full-text table answers in rowid order; the two lists are merged here.
                for (const std::string& select : idSets.front().selects) {
                    std::vector<std::int64_t> found =
                        db.fetchAllWithValues<std::int64_t>(select, {idSets.front().argument});
                    std::sort(found.begin(), found.end());
                    std::vector<std::int64_t> merged;
                    merged.reserve(hits.size() + found.size());
                    std::set_union(hits.begin(), hits.end(), found.begin(), found.end(),
                                   std::back_inserter(merged));
                    hits = std::move(merged);
                }
            }
            if (hits.size() > kWalkAbove * size_t(limit)) {
                SQLStatement rows = db.prepare(walk);
                rows.bindValues(walkArguments);
                while (ids.size() < size_t(limit) && rows.step()) {
                    const auto id = rows.row().get<std::int64_t>("id");
                    if (std::binary_search(hits.begin(), hits.end(), id))
                        ids.push_back(id);
                }
            } else if (idSets.empty() || limit <= 0 || !hits.empty()) {
                ids = db.fetchAllWithValues<std::int64_t>(sql, arguments);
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
