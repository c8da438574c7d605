/*
 * Queues changes to messages in pending_change and shows their effect on the local message rows at
 * once. enqueueChange stores and applies a change in one write; later it is claimed, then
 * completed, failed or released, while an unclaimed move can be cancelled. Hidden rows carry their
 * change's id in hiddenByChange, so completing, cancelling and giving up find them without the UID
 * list.
 */
#include "store/mail_store.h"
#include "store/sql/database_queue.h"

#include <algorithm>

namespace tolvex {

namespace {

// Bound arguments per statement, well below the database's limit, for folder-wide changes.
constexpr size_t kUIDsPerStatement = 5000;

// Gives only the head of the statement, to which applyLocally adds the WHERE clause. The text for
// move and expunge has a placeholder of its own, ahead of those in the clause.
const char* localUpdate(PendingChange::Kind kind) {
    switch (kind) {
    case PendingChange::Kind::markSeen:
        return "UPDATE message SET seen = 1";
    case PendingChange::Kind::markUnseen:
        return "UPDATE message SET seen = 0";
    case PendingChange::Kind::flag:
        return "UPDATE message SET flagged = 1";
    case PendingChange::Kind::unflag:
        return "UPDATE message SET flagged = 0";
    case PendingChange::Kind::move:
    case PendingChange::Kind::expunge:
        return "UPDATE message SET hiddenByChange = ?";
    }
    return nullptr;
}

// Applies the change's kind to its message rows, in slices of UIDs, inside the caller's transaction.
void applyLocally(SQLConnection& db, const PendingChange& change) {
    const std::vector<std::int64_t> uids = change.uids();
    // 12000 UIDs run as three statements of 5000, 5000 and 2000; an empty list runs none.
    for (size_t start = 0; start < uids.size(); start += kUIDsPerStatement) {
        const size_t end = std::min(uids.size(), start + kUIDsPerStatement);
        std::string sql =
            std::string(localUpdate(change.kind)) + " WHERE accountID = ? AND mailbox = ? AND uid IN (";
        std::vector<StoredValue> arguments;
        // Arguments bind by position: the change's id must come first, and hidesMessages must hold
        // for just the kinds whose statement has the extra placeholder.
        if (hidesMessages(change.kind))
            arguments.push_back(StoredValue::of(change.id));
        arguments.push_back(StoredValue::of(change.accountID));
        arguments.push_back(StoredValue::of(change.mailbox));
        for (size_t index = start; index < end; ++index) {
            sql += index == start ? "?" : ", ?";
            arguments.push_back(StoredValue::of(uids[index]));
        }
        db.executeWithValues(sql + ")", arguments);
    }
}

// Matches no row for a change that hid nothing, so failChange can call it whatever the kind.
void showHiddenBy(SQLConnection& db, std::int64_t changeID) {
    db.execute("UPDATE message SET hiddenByChange = NULL WHERE hiddenByChange = ?", changeID);
}

} // namespace

PendingChange MailStore::enqueueChange(const PendingChange& change) {
    return dbQueue->write([&](SQLConnection& db) {
        PendingChange stored = change;
        // The insert gives a new id, which applyLocally writes to hiddenByChange, so the row must
        // be inserted before the messages are touched.
        stored.id.reset();
        db.insert("pending_change", stored);
        applyLocally(db, stored);
        // Read back so the times come back in their stored precision.
        return *db.fetchOne<PendingChange>("SELECT * FROM pending_change WHERE id = ?", stored.id);
    });
}

// In id order the latest change wins: markSeen with id 3, then markUnseen with id 7 on the same
// UID, leave seen at 0.
void MailStore::applyPendingChanges(const std::string& accountID, const std::string& mailbox) {
    dbQueue->write([&](SQLConnection& db) {
        for (const PendingChange& change : db.fetchAll<PendingChange>(
                 "SELECT * FROM pending_change WHERE accountID = ? AND mailbox = ? ORDER BY id", accountID,
                 mailbox))
            applyLocally(db, change);
    });
}

bool MailStore::cancelChange(std::int64_t id) {
    return dbQueue->write([&](SQLConnection& db) {
        const std::optional<PendingChange> change =
            db.fetchOne<PendingChange>("SELECT * FROM pending_change WHERE id = ?", id);
        if (!change || !isMove(change->kind))
            return false;
        if (db.fetchOne<bool>("SELECT sending FROM pending_change WHERE id = ?", id).value_or(false))
            return false;
        // Rows left with the id of a deleted change would stay out of searches, which take only
        // those where hiddenByChange is NULL.
        showHiddenBy(db, id);
        db.execute("DELETE FROM pending_change WHERE id = ?", id);
        return true;
    });
}

// False means the row is gone, for instance cancelled, or never had an id. Once claimed, a change
// is refused by cancelChange.
bool MailStore::claimChange(const PendingChange& change) {
    if (!change.id)
        return false;
    return dbQueue->write([&](SQLConnection& db) {
        return db.execute("UPDATE pending_change SET sending = 1 WHERE id = ?", *change.id) > 0;
    });
}

// Makes the change cancellable again without counting an attempt, unlike failChange.
void MailStore::releaseChange(const PendingChange& change) {
    if (!change.id)
        return;
    dbQueue->write([&](SQLConnection& db) {
        db.execute("UPDATE pending_change SET sending = 0 WHERE id = ?", *change.id);
    });
}

std::vector<PendingChange> MailStore::fetchDueChanges(const std::string& accountID, Timestamp now) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<PendingChange>(
            "SELECT * FROM pending_change WHERE accountID = ? AND notBefore <= ? ORDER BY id", accountID,
            now);
    });
}

std::vector<PendingChange> MailStore::fetchPendingChanges(const std::string& accountID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<PendingChange>("SELECT * FROM pending_change WHERE accountID = ? ORDER BY id",
                                          accountID);
    });
}

void MailStore::completeChange(const PendingChange& change) {
    // Without an id there is no row to complete and no row it hid.
    if (!change.id)
        return;
    dbQueue->write([&](SQLConnection& db) {
        // Rows hidden by a move or expunge go for good here; flag changes already have their
        // values in the message rows.
        if (hidesMessages(change.kind))
            db.execute("DELETE FROM message WHERE hiddenByChange = ?", *change.id);
        db.execute("DELETE FROM pending_change WHERE id = ?", *change.id);
    });
}

void MailStore::failChange(const PendingChange& change, const std::string& error, bool giveUp) {
    if (!change.id)
        return;
    dbQueue->write([&](SQLConnection& db) {
        if (giveUp) {
            showHiddenBy(db, *change.id);
            db.execute("DELETE FROM pending_change WHERE id = ?", *change.id);
        } else {
            // For another try the messages stay hidden and notBefore is unchanged; clearing
            // sending lets a move be cancelled in the meantime.
            db.execute(
                "UPDATE pending_change SET attempts = attempts + 1, sending = 0, lastError = ? WHERE id = ?",
                error, *change.id);
        }
    });
}

std::set<std::int64_t> MailStore::fetchPendingUIDs(const std::string& accountID, const std::string& mailbox) {
    return dbQueue->read([&](SQLConnection& db) {
        std::set<std::int64_t> uids;
        for (const PendingChange& change : db.fetchAll<PendingChange>(
                 "SELECT * FROM pending_change WHERE accountID = ? AND mailbox = ?", accountID, mailbox)) {
            // The set merges overlaps: flag changes on UIDs 4, 5 and on 5, 9 give 4, 5, 9.
            if (!changesFlags(change.kind))
                continue;
            for (const std::int64_t uid : change.uids())
                uids.insert(uid);
        }
        return uids;
    });
}

} // namespace tolvex
