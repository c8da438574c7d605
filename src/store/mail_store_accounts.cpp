/*
 * Reads messages out of the message table by mailbox, by row id or by flag, counts the flagged
 * ones, and removes an account's rows from the tables that key by account. Long id lists pass
 * through forEachSlice, which splits them into statements of bounded size. The flagged count has a
 * second form that works from a tally the caller keeps: the tally records a place in the write
 * journal, and the next call looks again at the message rows written since. The reads of message
 * leave out rows whose hiddenByChange is set.
 */
#include "store/mail_store.h"
#include "store/sql/database_queue.h"
#include "store/write_journal.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tolvex {

namespace {

constexpr size_t kIDsPerStatement = 500;

// Every table that keys rows by account. Deleting the message rows takes their bodies, references and
// body requests along through the foreign keys, and the triggers drop them from both full-text indexes;
// message_ref is named as well so that no reference of the account can outlive it.
constexpr std::array kAccountTables{"message",   "message_ref",  "folder",         "pending_change",
                                    "outgoing",  "draft",        "network_event",  "snooze",
                                    "signature", "agent_action", "reply_dismissal"};

// Runs `run(sql, arguments)` once per slice of at most kIDsPerStatement ids, in list order.
template <typename Run>
void forEachSlice(const std::vector<std::int64_t>& ids, const std::string& prefix, const std::string& suffix,
                  Run&& run) {
    // 1200 ids give slices of 500, 500 and 200; an empty list never calls run. Placeholders and
    // arguments must both cover start to end, or the statement and its values would not match.
    for (size_t start = 0; start < ids.size(); start += kIDsPerStatement) {
        const size_t end = std::min(ids.size(), start + kIDsPerStatement);
        std::vector<StoredValue> arguments;
        for (size_t index = start; index < end; ++index)
            arguments.push_back(StoredValue::of(ids[index]));
        run(prefix + placeholderList(end - start) + suffix, arguments);
    }
}

} // namespace

std::vector<StoredMessage> MailStore::fetchLatestMessages(const std::vector<MailboxPair>& mailboxes,
                                                          std::int64_t limit) {
    // With no pair the condition would stay empty and the statement would contain WHERE (), which
    // SQLite rejects.
    if (mailboxes.empty())
        return {};
    std::string condition;
    std::vector<StoredValue> arguments;
    for (const MailboxPair& pair : mailboxes) {
        condition += (condition.empty() ? "" : " OR ") + std::string("(accountID = ? AND mailbox = ?)");
        arguments.push_back(StoredValue::of(pair.accountID));
        arguments.push_back(StoredValue::of(pair.mailbox));
    }
    // The limit goes in last because its placeholder follows those of the pairs: two pairs make
    // five arguments. The brackets round the condition below hold the ORs together; AND binds
    // tighter and would otherwise test hiddenByChange for the last pair alone.
    arguments.push_back(StoredValue::of(limit));
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAllWithValues<StoredMessage>("SELECT * FROM message WHERE (" + condition +
                                                        ") AND hiddenByChange IS NULL\n"
                                                        "ORDER BY date DESC, uid DESC LIMIT ?",
                                                    arguments);
    });
}

// Unknown and hidden ids are simply missing from the result, and the rows do not follow the order
// of ids, so callers have to match them by id and not by position.
std::vector<StoredMessage> MailStore::fetchMessagesByID(const std::vector<std::int64_t>& ids) {
    if (ids.empty())
        return {};
    return dbQueue->read([&](SQLConnection& db) {
        // Sliced like fetchIDsWithBody, so that no list passes the database's limit on arguments.
        std::vector<StoredMessage> messages;
        forEachSlice(ids, "SELECT * FROM message WHERE id IN (", ") AND hiddenByChange IS NULL",
                     [&](const std::string& sql, const std::vector<StoredValue>& arguments) {
                         for (StoredMessage& message : db.fetchAllWithValues<StoredMessage>(sql, arguments))
                             messages.push_back(std::move(message));
                     });
        return messages;
    });
}

std::set<std::int64_t> MailStore::fetchIDsWithBody(const std::vector<std::int64_t>& ids) {
    if (ids.empty())
        return {};
    return dbQueue->read([&](SQLConnection& db) {
        std::set<std::int64_t> withBody;
        forEachSlice(ids, "SELECT messageRowID FROM message_body WHERE messageRowID IN (", ")",
                     [&](const std::string& sql, const std::vector<StoredValue>& arguments) {
                         for (const std::int64_t id : db.fetchAllWithValues<std::int64_t>(sql, arguments))
                             withBody.insert(id);
                     });
        return withBody;
    });
}

// INDEXED BY is a demand, not a hint: SQLite refuses to prepare the statement if message_flagged
// cannot serve it. The condition and the index have to be kept in step, here and in the counts
// below.
std::vector<StoredMessage> MailStore::fetchFlaggedMessages(std::int64_t limit) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<StoredMessage>(
            "SELECT * FROM message INDEXED BY message_flagged WHERE flagged = 1 AND hiddenByChange IS NULL "
            "ORDER BY date DESC LIMIT ?",
            limit);
    });
}

std::int64_t MailStore::countFlaggedMessages() {
    return dbQueue->read([&](SQLConnection& db) {
        return db
            .fetchOne<std::int64_t>("SELECT COUNT(*) FROM message INDEXED BY message_flagged WHERE "
                                    "flagged = 1 AND hiddenByChange IS NULL")
            .value_or(0);
    });
}

std::int64_t MailStore::countFlaggedMessages(FlaggedTally& tally) {
    // A catch-up writes many rows: reading every flagged row again costs less than looking at them.
    constexpr std::size_t mostRowsFollowed = 500;
    // Emptied first and filled again at the end: should the read throw, the caller holds an empty
    // tally and not rows without their matching position.
    FlaggedTally earlier = std::exchange(tally, FlaggedTally{});
    return dbQueue->read([&](SQLConnection& db) {
        FlaggedTally next;
        next.journal = journal->identity();
        // Taken before the rows are read, so that a write arriving in between would be looked at
        // once more by the next call and not missed.
        next.position = journal->position();
        // SQLite changes this value when another connection commits, so a difference means writes
        // that the journal position alone may not show.
        next.dataVersion = db.fetchOne<std::int64_t>("PRAGMA data_version").value_or(0);
        std::optional<WriteJournal::Written> written;
        if (earlier.journal == next.journal && earlier.dataVersion == next.dataVersion)
            written = journal->since(earlier.position);
        if (written && written->messageRows.size() <= mostRowsFollowed) {
            next.rows = std::move(earlier.rows);
            const std::vector<std::int64_t> ids(written->messageRows.begin(), written->messageRows.end());
            // Written rows are taken out first and come back if they are still flagged, which
            // covers unflagged, hidden and deleted rows alike. With 4, 7 and 9 held, and 7
            // unflagged and 12 flagged since, 7 leaves, 12 enters and the count stays 3.
            for (const std::int64_t id : ids)
                next.rows.erase(id);
            forEachSlice(ids, "SELECT id FROM message WHERE id IN (",
                         ") AND flagged = 1 AND hiddenByChange IS NULL",
                         [&](const std::string& sql, const std::vector<StoredValue>& arguments) {
                             for (const std::int64_t id : db.fetchAllWithValues<std::int64_t>(sql, arguments))
                                 next.rows.insert(id);
                         });
        } else {
            for (const std::int64_t id : db.fetchAll<std::int64_t>(
                     "SELECT id FROM message INDEXED BY message_flagged WHERE flagged = 1 AND "
                     "hiddenByChange IS NULL"))
                next.rows.insert(id);
        }
        const auto count = std::int64_t(next.rows.size());
        tally = std::move(next);
        return count;
    });
}

void MailStore::deleteAccountData(const std::string& accountID) {
    dbQueue->write([&](SQLConnection& db) {
        // A table name cannot be bound as an argument, so it is quoted into the text.
        // sender_category is not in the list: its rows carry an address and no account.
        for (const char* table : kAccountTables)
            db.execute("DELETE FROM " + SQLConnection::quoted(table) + " WHERE accountID = ?", accountID);
    });
}

} // namespace tolvex
