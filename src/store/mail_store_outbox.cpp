/*
 * Holds outgoing mail and its transitions to and from drafts. A queued record is claimed once its
 * time has come, which marks it as sending; from there it is deleted, queued again for a retry, or
 * turned into a draft. Cancelling works just while a record is still queued. Each transition is
 * one write block, so a message leaves one table and enters the other in the same step.
 */
#include "store/sql/database_queue.h"
#include "store/mail_store.h"

namespace tolvex {

namespace {

std::optional<OutgoingRecord> findOutgoing(SQLConnection& db, std::int64_t id) {
    return db.fetchOne<OutgoingRecord>("SELECT * FROM outgoing WHERE id = ?", id);
}

// Inserts a new draft inside the caller's transaction and returns it as stored.
DraftRecord insertDraft(SQLConnection& db, DraftRecord draft) {
    // The insert fills in the id of this by-value copy, and the lookup below needs it.
    db.insert("draft", draft);
    return *db.fetchOne<DraftRecord>("SELECT * FROM draft WHERE id = ?", draft.id);
}

} // namespace

// A given draft is removed in the same block, so the message does not stay behind as a draft once
// it is queued. A draft id without a row does not stop the enqueue.
OutgoingRecord MailStore::enqueueOutgoing(const std::string& accountID, const Bytes& payload,
                                          Timestamp notBefore, std::optional<std::int64_t> draftID) {
    return dbQueue->write([&](SQLConnection& db) {
        if (draftID)
            db.execute("DELETE FROM draft WHERE id = ?", *draftID);
        OutgoingRecord record(accountID, payload, notBefore);
        db.insert("outgoing", record);
        return *findOutgoing(db, *record.id);
    });
}

// Returns the removed record, or nothing if it is missing or already claimed. Check and delete
// share one write block, so no claim on this queue can come between them.
std::optional<OutgoingRecord> MailStore::cancelOutgoing(std::int64_t id) {
    return dbQueue->write([&](SQLConnection& db) -> std::optional<OutgoingRecord> {
        std::optional<OutgoingRecord> record = findOutgoing(db, id);
        if (!record || record->state != OutgoingRecord::State::queued)
            return std::nullopt;
        db.execute("DELETE FROM outgoing WHERE id = ?", id);
        return record;
    });
}

std::optional<DraftRecord> MailStore::cancelOutgoingToDrafts(std::int64_t id,
                                                             const std::optional<std::string>& note) {
    return dbQueue->write([&](SQLConnection& db) -> std::optional<DraftRecord> {
        const std::optional<OutgoingRecord> record = findOutgoing(db, id);
        if (!record || record->state != OutgoingRecord::State::queued)
            return std::nullopt;
        db.execute("DELETE FROM outgoing WHERE id = ?", id);
        // Account and payload carry over to the draft; the attempt count and last error do not.
        return insertDraft(db, DraftRecord(std::nullopt, record->accountID, record->payload, note));
    });
}

std::vector<OutgoingRecord> MailStore::fetchOutgoing(const std::string& accountID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<OutgoingRecord>("SELECT * FROM outgoing WHERE accountID = ? ORDER BY id",
                                           accountID);
    });
}

// Selecting and marking happen in one write block, so a second claim does not return the same
// records. A record whose notBefore equals now is already due.
std::vector<OutgoingRecord> MailStore::claimDueOutgoing(const std::string& accountID, Timestamp now) {
    return dbQueue->write([&](SQLConnection& db) {
        std::vector<OutgoingRecord> due = db.fetchAll<OutgoingRecord>(
            "SELECT * FROM outgoing WHERE accountID = ? AND state = 'queued' AND notBefore <= ? ORDER BY id",
            accountID, now);
        for (OutgoingRecord& record : due) {
            // Set on the record itself, so the returned list shows the sending state too.
            record.state = OutgoingRecord::State::sending;
            db.update("outgoing", record, "id");
        }
        return due;
    });
}

// Finds records that were claimed but not yet deleted, queued again or moved, for example after
// the program stopped in the middle of sending.
std::vector<OutgoingRecord> MailStore::fetchSendingOutgoing(const std::string& accountID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<OutgoingRecord>("SELECT * FROM outgoing WHERE accountID = ? AND state = 'sending'",
                                           accountID);
    });
}

void MailStore::deleteOutgoing(std::int64_t id) {
    dbQueue->write([&](SQLConnection& db) { db.execute("DELETE FROM outgoing WHERE id = ?", id); });
}

// The attempt count is raised from the stored value, so 2 becomes 3 whatever the caller last read.
// The record waits until notBefore before it can be claimed again.
void MailStore::retryOutgoing(std::int64_t id, const std::string& lastError, Timestamp notBefore) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute(
            "UPDATE outgoing SET state = 'queued', attempts = attempts + 1, lastError = ?, notBefore = ? "
            "WHERE id = ?",
            lastError, notBefore, id);
    });
}

// Unlike cancelOutgoingToDrafts this does not check the state, so a record already marked as
// sending moves as well.
std::optional<DraftRecord> MailStore::moveOutgoingToDrafts(std::int64_t id, const std::string& note) {
    return dbQueue->write([&](SQLConnection& db) -> std::optional<DraftRecord> {
        const std::optional<OutgoingRecord> record = findOutgoing(db, id);
        if (!record)
            return std::nullopt;
        db.execute("DELETE FROM outgoing WHERE id = ?", id);
        return insertDraft(db, DraftRecord(std::nullopt, record->accountID, record->payload, note));
    });
}

} // namespace tolvex
