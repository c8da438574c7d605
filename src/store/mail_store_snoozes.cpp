/*
 * Stores snoozes, one per account and Message-ID, and reads them back ordered by the time they
 * end. Saving and deleting take whole lists in a single write, and reading a due snooze does not
 * remove it: it is returned again until deleteSnoozes is called for its Message-ID.
 */
#include "store/sql/database_queue.h"
#include "store/mail_store.h"

#include <algorithm>

namespace tolvex {

namespace {

// Bound Message-IDs per delete statement, well below the database's limit.
constexpr size_t kMessageIDsPerStatement = 5000;

} // namespace

// The upsert is keyed on account and Message-ID, so snoozing a message again replaces its record
// instead of adding a second one.
void MailStore::saveSnoozes(const std::vector<SnoozeRecord>& records) {
    if (records.empty())
        return;
    dbQueue->write([&](SQLConnection& db) {
        for (const SnoozeRecord& record : records)
            db.upsert("snooze", record, {"accountID", "messageID"});
    });
}

// The bound is inclusive: a snooze whose time equals now is due.
std::vector<SnoozeRecord> MailStore::fetchDueSnoozes(const std::string& accountID, Timestamp now) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<SnoozeRecord>(
            "SELECT * FROM snooze WHERE accountID = ? AND \"until\" <= ? ORDER BY \"until\"", accountID, now);
    });
}

std::vector<SnoozeRecord> MailStore::fetchSnoozes(const std::string& accountID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<SnoozeRecord>("SELECT * FROM snooze WHERE accountID = ? ORDER BY \"until\"",
                                         accountID);
    });
}

std::int64_t MailStore::deleteSnoozes(const std::string& accountID,
                                      const std::vector<std::string>& messageIDs) {
    if (messageIDs.empty())
        return 0;
    return dbQueue->write([&](SQLConnection& db) {
        // A Message-ID listed twice, even in two slices, deletes and counts its row once.
        std::int64_t deleted = 0;
        // With 12000 Message-IDs the slices are 0 to 4999, 5000 to 9999 and 10000 to 11999, all
        // within the same write.
        for (size_t start = 0; start < messageIDs.size(); start += kMessageIDsPerStatement) {
            const size_t end = std::min(messageIDs.size(), start + kMessageIDsPerStatement);
            std::string sql = "DELETE FROM snooze WHERE accountID = ? AND messageID IN (";
            std::vector<StoredValue> arguments{StoredValue::of(accountID)};
            for (size_t index = start; index < end; ++index) {
                sql += index == start ? "?" : ", ?";
                arguments.push_back(StoredValue::of(messageIDs[index]));
            }
            // The sum can be lower than the length of the list, since a Message-ID without a
            // snooze deletes nothing.
            deleted += db.executeWithValues(sql + ")", arguments);
        }
        return deleted;
    });
}

} // namespace tolvex
