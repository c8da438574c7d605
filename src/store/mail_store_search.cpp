#include "store/sql/database_queue.h"
#include "store/text/full_text_terms.h"
#include "store/text/grapheme_clusters.h"
#include "store/mail_store.h"
#include "store/text/search_query.h"

namespace tolvex {

std::vector<StoredMessage> MailStore::searchMessages(const SearchQuery& query,
                                                     const std::optional<std::string>& accountID,
                                                     std::int64_t limit) {
    if (query.isEmpty())
        return {};

    std::vector<std::string> conditions{"message.hiddenByChange IS NULL"};
    std::vector<StoredValue> arguments;
    if (!GraphemeClusters::trimmingSpaces(query.text).empty()) {
        const std::optional<std::string> pattern = FullTextTerms::allPrefixesPattern(query.text);
        if (!pattern)
            return {};
        conditions.emplace_back("(message.id IN (SELECT rowid FROM message_ft WHERE message_ft MATCH ?)\n"
                                " OR message.id IN (SELECT rowid FROM body_ft WHERE body_ft MATCH ?))");
        arguments.push_back(StoredValue::of(*pattern));
        arguments.push_back(StoredValue::of(*pattern));
    }
    for (const std::string& fragment : query.from) {
        conditions.emplace_back(
            "(instr(lower(message.fromAddress), ?) > 0 OR instr(lower(message.fromName), ?) > 0)");
        arguments.push_back(StoredValue::of(fragment));
        arguments.push_back(StoredValue::of(fragment));
    }
    if (query.unread) {
        conditions.emplace_back("message.seen = ?");
        arguments.push_back(StoredValue::of(!*query.unread));
    }
    if (query.flagged)
        conditions.emplace_back("message.flagged = 1");
    if (query.hasAttachment)
        conditions.emplace_back("message.hasAttachment = 1");
    if (const std::optional<Timestamp> earliest = query.earliestDate(currentTimestamp())) {
        conditions.emplace_back("message.date >= ?");
        arguments.push_back(StoredValue::of(*earliest));
    }
    if (accountID) {
        conditions.emplace_back("message.accountID = ?");
        arguments.push_back(StoredValue::of(*accountID));
    }

    std::string sql = "SELECT message.* FROM message WHERE ";
    for (size_t index = 0; index < conditions.size(); ++index)
        sql += (index == 0 ? "" : " AND ") + conditions[index];
    sql += " ORDER BY message.date DESC LIMIT ?";
    arguments.push_back(StoredValue::of(limit));

    return dbQueue->read(
        [&](SQLConnection& db) { return db.fetchAllWithValues<StoredMessage>(sql, arguments); });
}

std::vector<StoredMessage> MailStore::searchMessagesMatching(const std::string& line,
                                                             const std::optional<std::string>& accountID,
                                                             std::int64_t limit) {
    return searchMessages(SearchQuery::parse(line), accountID, limit);
}

} // namespace tolvex
