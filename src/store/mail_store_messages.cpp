/*
 * Reads, updates and deletes message rows, mostly addressed by account, mailbox and UID. The
 * message list and the unread count leave out rows with hiddenByChange set, while the UID lookups
 * include them. Long UID lists are split into batches inside a single database block, and writes
 * that take a list report how many rows they touched. A change stamp lets callers notice that the
 * database has changed without reading the messages.
 */
#include "store/mail_store.h"
#include "store/sql/database_queue.h"

#include <algorithm>

#include <sqlite3.h>

namespace tolvex {

namespace {

// SQLite limits the bound parameters of a statement. Each batch binds its UIDs plus account and
// mailbox, so a full delete uses 5002 parameters and a full read 502.
constexpr size_t kUIDsPerDelete = 5000;
constexpr size_t kUIDsPerRead = 500;

} // namespace

// Hidden rows are included, so a message with a pending change still counts as stored.
std::set<std::int64_t> MailStore::fetchUIDs(const std::string& accountID, const std::string& mailbox) {
    return dbQueue->read([&](SQLConnection& db) {
        const std::vector<std::int64_t> uids = db.fetchAll<std::int64_t>(
            "SELECT uid FROM message WHERE accountID = ? AND mailbox = ?", accountID, mailbox);
        return std::set<std::int64_t>(uids.begin(), uids.end());
    });
}

// Both bounds are inclusive; a lowest above highest gives an empty set.
std::set<std::int64_t> MailStore::fetchUIDs(const std::string& accountID, const std::string& mailbox,
                                            std::int64_t lowest, std::int64_t highest) {
    return dbQueue->read([&](SQLConnection& db) {
        const std::vector<std::int64_t> uids =
            db.fetchAll<std::int64_t>("SELECT uid FROM message WHERE accountID = ? AND mailbox = ? AND uid "
                                      "BETWEEN ? AND ?",
                                      accountID, mailbox, lowest, highest);
        return std::set<std::int64_t>(uids.begin(), uids.end());
    });
}

std::vector<StoredMessage> MailStore::fetchMessages(const std::string& accountID, const std::string& mailbox,
                                                    std::int64_t limit) {
    return dbQueue->read([&](SQLConnection& db) {
        // SQLite sorts NULL lowest, so messages without a date come last. The UID settles equal
        // dates.
        return db.fetchAll<StoredMessage>("SELECT * FROM message WHERE accountID = ? AND mailbox = ? AND "
                                          "hiddenByChange IS NULL ORDER BY date DESC, uid DESC LIMIT ?",
                                          accountID, mailbox, limit);
    });
}

std::optional<StoredMessage> MailStore::fetchMessageByUID(const std::string& accountID,
                                                          const std::string& mailbox, std::int64_t uid) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchOne<StoredMessage>(
            "SELECT * FROM message WHERE accountID = ? AND mailbox = ? AND uid = ?", accountID, mailbox, uid);
    });
}

// UIDs without a stored row are simply absent from the map, and repeated UIDs give one entry.
std::map<std::int64_t, StoredMessage> MailStore::fetchMessagesByUID(const std::string& accountID,
                                                                    const std::string& mailbox,
                                                                    const std::vector<std::int64_t>& uids) {
    if (uids.empty())
        return {};
    return dbQueue->read([&](SQLConnection& db) {
        std::map<std::int64_t, StoredMessage> found;
        // With 1200 UIDs the batches cover the indexes 0 to 499, 500 to 999 and 1000 to 1199.
        for (size_t start = 0; start < uids.size(); start += kUIDsPerRead) {
            const size_t end = std::min(uids.size(), start + kUIDsPerRead);
            std::string sql = "SELECT * FROM message WHERE accountID = ? AND mailbox = ? AND uid IN (";
            std::vector<StoredValue> arguments{StoredValue::of(accountID), StoredValue::of(mailbox)};
            for (size_t index = start; index < end; ++index) {
                sql += index == start ? "?" : ", ?";
                arguments.push_back(StoredValue::of(uids[index]));
            }
            for (StoredMessage& message : db.fetchAllWithValues<StoredMessage>(sql + ")", arguments)) {
                // Copied first, because the record is moved from in the next statement.
                const std::int64_t uid = message.uid;
                found.insert_or_assign(uid, std::move(message));
            }
        }
        return found;
    });
}

std::int64_t MailStore::countUnread(const std::string& accountID, const std::string& mailbox) {
    return dbQueue->read([&](SQLConnection& db) {
        return db
            .fetchOne<std::int64_t>(
                "SELECT COUNT(*) FROM message WHERE accountID = ? AND mailbox = ? AND seen = 0 "
                "AND hiddenByChange IS NULL",
                accountID, mailbox)
            .value_or(0);
    });
}

// Two stamps are meant to be compared for equality. The first number grows with rows changed
// through this connection, the second changes when another connection commits, so neither alone
// would notice both kinds of change. Both belong to one connection, so stamps from different
// connections cannot be compared.
std::pair<std::int64_t, std::int64_t> MailStore::changeStamp() {
    return dbQueue->read([](SQLConnection& db) {
        const std::int64_t own = sqlite3_total_changes64(db.handle());
        const std::int64_t others = db.fetchOne<std::int64_t>("PRAGMA data_version").value_or(0);
        return std::pair<std::int64_t, std::int64_t>(own, others);
    });
}

// Returns how many rows really changed. A state equal to the stored flags, or one for an unknown
// UID, adds nothing.
std::int64_t MailStore::updateFlags(const std::string& accountID, const std::string& mailbox,
                                    const std::vector<FlagState>& states) {
    if (states.empty())
        return 0;
    return dbQueue->write([&](SQLConnection& db) {
        // The three flags are bound twice, first as new values and then for the comparison, so the
        // bind order below must match. The comparison keeps unchanged rows from being written and
        // counted.
        SQLStatement update = db.prepare("UPDATE message SET seen = ?, flagged = ?, answered = ?\n"
                                         "WHERE accountID = ? AND mailbox = ? AND uid = ?\n"
                                         "  AND (seen != ? OR flagged != ? OR answered != ?)");
        std::int64_t changed = 0;
        for (const FlagState& state : states)
            changed += update
                           .bind(state.seen, state.flagged, state.answered, accountID, mailbox, state.uid,
                                 state.seen, state.flagged, state.answered)
                           .execute();
        return changed;
    });
}

// Returns the rows deleted over all batches. UIDs that are not stored add nothing, and a repeated
// UID counts once.
std::int64_t MailStore::deleteMessages(const std::string& accountID, const std::string& mailbox,
                                       const std::vector<std::int64_t>& uids) {
    if (uids.empty())
        return 0;
    return dbQueue->write([&](SQLConnection& db) {
        std::int64_t deleted = 0;
        for (size_t start = 0; start < uids.size(); start += kUIDsPerDelete) {
            const size_t end = std::min(uids.size(), start + kUIDsPerDelete);
            std::string sql = "DELETE FROM message WHERE accountID = ? AND mailbox = ? AND uid IN (";
            std::vector<StoredValue> arguments{StoredValue::of(accountID), StoredValue::of(mailbox)};
            for (size_t index = start; index < end; ++index) {
                sql += index == start ? "?" : ", ?";
                arguments.push_back(StoredValue::of(uids[index]));
            }
            deleted += db.executeWithValues(sql + ")", arguments);
        }
        return deleted;
    });
}

// Expects the row id, not the UID, so account and mailbox are not needed.
void MailStore::setSnippet(std::int64_t messageRowID, const std::string& snippet) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("UPDATE message SET snippet = ? WHERE id = ?", snippet, messageRowID);
    });
}

} // namespace tolvex
