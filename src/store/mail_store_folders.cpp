/*
 * Maintains the folder table, including the sync values kept for each folder. A folder list is
 * applied in two separate steps: saveFolders adds or refreshes the folders given, and pruneFolders
 * removes those not named, together with their messages. Other methods read folders, update one by
 * id, or clear sync values, from a single column up to a full reset that also touches messages,
 * pending changes and drafts.
 */
#include "store/sql/database_queue.h"
#include "store/folder_not_found_error.h"
#include "store/mail_store.h"

namespace tolvex {

void MailStore::saveFolders(const std::vector<StoredFolder>& folders) {
    if (folders.empty())
        return;
    dbQueue->write([&](SQLConnection& db) {
        // Prepared once and bound anew for each folder. If the list names a folder twice, the
        // second pass finds the row the first one inserted and updates it.
        SQLStatement find = db.prepare("SELECT * FROM folder WHERE accountID = ? AND name = ?");
        for (const StoredFolder& folder : folders) {
            std::optional<StoredFolder> stored =
                find.bind(folder.accountID, folder.name).fetchOne<StoredFolder>();
            if (!stored) {
                StoredFolder inserted = folder;
                db.insert("folder", inserted);
                continue;
            }
            // Just these two values are taken from the argument. The sync values already in the
            // row survive, so a fresh folder list does not undo sync progress.
            stored->role = folder.role;
            stored->selectable = folder.selectable;
            db.update("folder", *stored, "id");
        }
    });
}

// Returns the names that were removed. An empty keep set removes all folders of the account.
std::vector<std::string> MailStore::pruneFolders(const std::string& accountID,
                                                 const std::set<std::string>& keep) {
    return dbQueue->write([&](SQLConnection& db) {
        std::vector<std::string> removed;
        for (std::string& name :
             db.fetchAll<std::string>("SELECT name FROM folder WHERE accountID = ?", accountID)) {
            if (!keep.contains(name))
                removed.push_back(std::move(name));
        }
        // Messages refer to their folder by name in the mailbox column, so both deletes bind the
        // same account and name.
        SQLStatement deleteMessages = db.prepare("DELETE FROM message WHERE accountID = ? AND mailbox = ?");
        SQLStatement deleteFolder = db.prepare("DELETE FROM folder WHERE accountID = ? AND name = ?");
        for (const std::string& name : removed) {
            deleteMessages.bind(accountID, name).execute();
            deleteFolder.bind(accountID, name).execute();
        }
        return removed;
    });
}

std::vector<StoredFolder> MailStore::fetchFolders(const std::string& accountID) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<StoredFolder>("SELECT * FROM folder WHERE accountID = ? ORDER BY name", accountID);
    });
}

std::optional<StoredFolder> MailStore::fetchFolder(const std::string& accountID, const std::string& name) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchOne<StoredFolder>("SELECT * FROM folder WHERE accountID = ? AND name = ?", accountID,
                                         name);
    });
}

// The row is matched by id, so a record without one is refused before any write. No updated row
// means the folder is gone, which raises the same error.
void MailStore::updateFolder(const StoredFolder& folder) {
    if (!folder.id)
        throw FolderNotFoundError(folder.name);
    dbQueue->write([&](SQLConnection& db) {
        if (db.update("folder", folder, "id") == 0)
            throw FolderNotFoundError(folder.name);
    });
}

// Drops what depends on the mailbox's UIDs but keeps the folder row with its role and selectable
// flag. IMAP UIDs hold just under one UIDVALIDITY value, so messages, pending changes and draft
// links go in the same block as the sync values.
void MailStore::resetMailbox(const std::string& accountID, const std::string& name) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("DELETE FROM message WHERE accountID = ? AND mailbox = ?", accountID, name);
        db.execute("DELETE FROM pending_change WHERE accountID = ? AND mailbox = ?", accountID, name);
        // The drafts themselves stay; they merely lose the link to a server copy in this folder.
        db.execute(
            "UPDATE draft SET serverFolder = NULL, serverUID = NULL WHERE accountID = ? AND serverFolder = ?",
            accountID, name);
        db.execute("UPDATE folder SET uidValidity = NULL, uidNext = NULL, highestModSeq = NULL, lastSyncedAt "
                   "= NULL, "
                   "windowLow = NULL WHERE accountID = ? AND name = ?",
                   accountID, name);
    });
}

void MailStore::setUIDValidity(const std::string& accountID, const std::string& name,
                               std::int64_t uidValidity) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("UPDATE folder SET uidValidity = ? WHERE accountID = ? AND name = ?", uidValidity,
                   accountID, name);
    });
}

// Leaves messages and the other sync values in place, unlike resetMailbox.
void MailStore::clearHighestModSeq(const std::string& accountID, const std::string& name) {
    dbQueue->write([&](SQLConnection& db) {
        db.execute("UPDATE folder SET highestModSeq = NULL WHERE accountID = ? AND name = ?", accountID,
                   name);
    });
}

} // namespace tolvex
