/*
 * Saves, reads and deletes rows of the draft table, each operation running as one block on the
 * store's database queue. A save inserts a new row or refreshes an existing one, then reads it
 * back so that the caller gets what the table holds. The link to a copy on the server, a folder
 * name plus a UID, is kept apart from saving and has its own methods to set, clear and look up.
 */
#include "store/sql/database_queue.h"
#include "store/mail_store.h"

namespace tolvex {

namespace {

std::optional<DraftRecord> findDraft(SQLConnection& db, std::int64_t id) {
    return db.fetchOne<DraftRecord>("SELECT * FROM draft WHERE id = ?", id);
}

} // namespace

DraftRecord MailStore::saveDraft(const DraftRecord& draft) {
    return dbQueue->write([&](SQLConnection& db) {
        if (!draft.id) {
            DraftRecord inserted = draft;
            inserted.updatedAt = currentTimestamp();
            db.insert("draft", inserted);
            // The insert fills in the id of the mutable copy, and this lookup depends on it.
            return *findDraft(db, *inserted.id);
        }
        std::optional<DraftRecord> stored = findDraft(db, *draft.id);
        // Sent or deleted in the meantime: nothing to replace.
        if (!stored)
            return draft;
        // Only the message and the time change; account and server link have their own operations.
        stored->payload = draft.payload;
        stored->updatedAt = currentTimestamp();
        db.update("draft", *stored, "id");
        return *findDraft(db, *draft.id);
    });
}

std::optional<DraftRecord> MailStore::fetchDraft(std::int64_t id) {
    return dbQueue->read([&](SQLConnection& db) { return findDraft(db, id); });
}

std::vector<DraftRecord> MailStore::fetchDrafts(const std::string& accountID) {
    return dbQueue->read([&](SQLConnection& db) {
        // Drafts saved within the same millisecond keep the later insert first.
        return db.fetchAll<DraftRecord>(
            "SELECT * FROM draft WHERE accountID = ? ORDER BY updatedAt DESC, id DESC", accountID);
    });
}

void MailStore::deleteDraft(std::int64_t id) {
    dbQueue->write([&](SQLConnection& db) { db.execute("DELETE FROM draft WHERE id = ?", id); });
}

// The server folder and UID belong to the old account, so they are cleared in the same statement.
void MailStore::moveDraftToAccount(std::int64_t id, const std::string& accountID) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("UPDATE draft SET accountID = ?, serverFolder = NULL, serverUID = NULL WHERE id = ?",
                   accountID, id);
    });
}

// Empty values for both store NULL and so unlink the draft. The time is left alone, so the order
// in fetchDrafts does not shift.
void MailStore::setDraftServerCopy(std::int64_t id, const std::optional<std::string>& serverFolder,
                                   std::optional<std::int64_t> serverUID) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("UPDATE draft SET serverFolder = ?, serverUID = ? WHERE id = ?", serverFolder, serverUID,
                   id);
    });
}

// A draft without a server link cannot match, because comparing NULL with a value is not true in
// SQL.
std::optional<DraftRecord> MailStore::fetchDraftByServerCopy(const std::string& accountID,
                                                             const std::string& serverFolder,
                                                             std::int64_t serverUID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchOne<DraftRecord>(
            "SELECT * FROM draft WHERE accountID = ? AND serverFolder = ? AND serverUID = ? LIMIT 1",
            accountID, serverFolder, serverUID);
    });
}

} // namespace tolvex
