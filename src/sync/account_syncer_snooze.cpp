/*
 * Snoozes messages by moving them to a dedicated folder and brings them back when their time
 * comes. Snoozing saves a wake record per message and queues a delayed move, which undoSnooze can
 * cancel along with the records. Waking syncs the folder, finds the due messages by Message-ID,
 * marks them unread and moves them to their original folder or the inbox. The Message-ID links the
 * two halves, because a message gets a new UID when it changes folders. The folder's real name can
 * differ between servers, so it is looked up and then cached under fieldsMutex_.
 */
#include "sync/account_syncer.h"

#include "platform/ascii_text.h"
#include "store/mail_store.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <map>
#include <set>

namespace tolvex {
namespace {

// The most stored messages of the snoozed folder that one wake run reads.
constexpr std::int64_t snoozedScanLimit = 10000;

// A server whose personal namespace is "INBOX." or "INBOX/" files a new top-level folder below INBOX.
bool isUnderPersonalNamespace(const std::string& name) {
    // The 6 stands for the five letters of INBOX plus one separator. Checking the length first
    // keeps index 5 in range. The prefix may be in any case, so "inbox/" passes, but the rest must
    // match exactly.
    const std::string_view wanted = AccountSyncer::snoozedFolder;
    if (name.size() != 6 + wanted.size())
        return false;
    const std::string_view view(name);
    return equalsIgnoringASCIICase(view.substr(0, 5), "INBOX") && (view[5] == '.' || view[5] == '/') &&
           view.substr(6) == wanted;
}

// Two passes, so that an exact name wins over a namespaced one wherever the two stand in the list.
std::optional<std::string> findSnoozedFolder(const std::vector<StoredFolder>& folders) {
    for (const StoredFolder& folder : folders) {
        if (folder.name == AccountSyncer::snoozedFolder)
            return folder.name;
    }
    for (const StoredFolder& folder : folders) {
        if (isUnderPersonalNamespace(folder.name))
            return folder.name;
    }
    return std::nullopt;
}

Timestamp afterDelay(Timestamp now, double seconds) {
    return now + std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

AccountSyncer::SnoozeError::SnoozeError(Kind kind)
    : std::runtime_error(kind == Kind::noMessageID
                             ? "This message has no Message-ID, so it could not be found again to wake it."
                             : "Already in Snoozed."),
      kind_(kind) {}

// Only a name found in the folder list is cached. The fallback is not, so a folder listed later is
// still picked up. The lock is released during the store read; two callers may then both search,
// which costs only a repeated lookup.
std::string AccountSyncer::snoozedFolderName() {
    {
        const std::lock_guard guard(fieldsMutex_);
        if (snoozedFolderName_)
            return *snoozedFolderName_;
    }
    const std::optional<std::string> found = findSnoozedFolder(store_->fetchFolders(accountID_));
    if (!found)
        return std::string(snoozedFolder);
    const std::lock_guard guard(fieldsMutex_);
    snoozedFolderName_ = found;
    return *found;
}

// Returns the folder's name once the store lists it, creating it on the server if needed.
std::string AccountSyncer::ensureSnoozedFolder() {
    const std::string known = snoozedFolderName();
    if (store_->fetchFolder(accountID_, known))
        return known;

    std::exception_ptr createError;
    try {
        exclusive(false, [&] { session_->createFolder(std::string(snoozedFolder)); });
    } catch (...) {
        createError = std::current_exception();
    }
    if (createError) {
        // Most often the folder exists on the server and the store has not listed it yet: look again.
        try {
            refreshFolders();
        } catch (...) {
            // The failed creation is the error worth reporting, not the failed refresh that
            // followed it.
            std::rethrow_exception(createError);
        }
        const std::string listed = snoozedFolderName();
        if (!store_->fetchFolder(accountID_, listed))
            std::rethrow_exception(createError);
        return listed;
    }
    // The server may have placed the new folder below INBOX, so the name is looked up again after
    // the refresh instead of assuming the one that was requested.
    refreshFolders();
    return snoozedFolderName();
}

UndoTicket AccountSyncer::snooze(const std::string& folder, const std::vector<StoredMessage>& messages,
                                 Timestamp until, double undoDelay) {
    // Both names are compared because the real folder may carry a prefix that the constant lacks.
    if (folder == snoozedFolder || folder == snoozedFolderName())
        throw SnoozeError(SnoozeError::Kind::alreadySnoozedFolder);

    std::vector<std::string> messageIDs;
    std::vector<std::int64_t> uids;
    // A single message without a Message-ID rejects the whole batch, before any record is saved or
    // move queued. An empty batch is refused with the same error.
    for (const StoredMessage& message : messages) {
        if (!message.messageID)
            throw SnoozeError(SnoozeError::Kind::noMessageID);
        messageIDs.push_back(*message.messageID);
        uids.push_back(message.uid);
    }
    if (messageIDs.empty())
        throw SnoozeError(SnoozeError::Kind::noMessageID);

    const std::string target = ensureSnoozedFolder();

    const Timestamp now = currentTimestamp();
    std::vector<SnoozeRecord> records;
    records.reserve(messageIDs.size());
    for (const std::string& messageID : messageIDs)
        records.push_back(SnoozeRecord{accountID_, messageID, folder, until, now});
    // Records are saved before the move is queued, so no queued move lacks the record that will
    // wake its message. A record whose move never happened finds no match on waking and is
    // dropped.
    store_->saveSnoozes(records);

    // The move becomes due only after the undo delay, which leaves time to cancel it.
    const PendingChange queued = store_->enqueueChange(PendingChange(
        accountID_, folder, PendingChange::Kind::move, uids, target, afterDelay(now, undoDelay)));
    return UndoTicket{*queued.id, PendingChange::Kind::move, accountID_, folder, uids};
}

// If the move can no longer be cancelled, the records must stay, or the snoozed messages would
// never wake.
bool AccountSyncer::undoSnooze(const UndoTicket& ticket, const std::vector<std::string>& messageIDs) {
    if (!store_->cancelChange(ticket.changeID))
        return false;
    store_->deleteSnoozes(accountID_, messageIDs);
    return true;
}

int AccountSyncer::wakeDueSnoozes(Timestamp now) {
    const std::vector<SnoozeRecord> due = store_->fetchDueSnoozes(accountID_, now);
    if (due.empty())
        return 0;

    const std::string snoozed = snoozedFolderName();
    // Without the folder there is nothing to wake, so the due records are dropped instead of
    // coming up on each run.
    if (!store_->fetchFolder(accountID_, snoozed)) {
        std::vector<std::string> ids;
        for (const SnoozeRecord& record : due)
            ids.push_back(record.messageID);
        store_->deleteSnoozes(accountID_, ids);
        return 0;
    }

    // Brings the store up to date first, since the UIDs used below come from its rows.
    sync(snoozed);

    const std::vector<StoredMessage> snoozedMessages =
        store_->fetchMessages(accountID_, snoozed, snoozedScanLimit);
    const std::vector<StoredFolder> folders = store_->fetchFolders(accountID_);
    std::string inbox = "INBOX";
    for (const StoredFolder& folder : folders) {
        if (folder.role == "inbox") {
            inbox = folder.name;
            break;
        }
    }

    // Grouping by original folder allows one move per destination.
    std::map<std::string, std::vector<std::string>> groups;
    for (const SnoozeRecord& record : due)
        groups[record.originalMailbox].push_back(record.messageID);

    int moved = 0;
    for (const auto& [original, ids] : groups) {
        const bool targetExists =
            std::any_of(folders.begin(), folders.end(), [&](const StoredFolder& folder) {
                return folder.selectable && folder.name == original;
            });
        // An original folder that is gone or cannot be selected is replaced by the inbox.
        const std::string target = targetExists ? original : inbox;

        const std::set<std::string> wanted(ids.begin(), ids.end());
        std::vector<std::uint32_t> uids;
        for (const StoredMessage& message : snoozedMessages) {
            if (message.messageID && wanted.contains(*message.messageID))
                uids.push_back(static_cast<std::uint32_t>(message.uid));
        }

        if (!uids.empty()) {
            exclusive(false, [&] {
                session_->select(snoozed);
                setSelectedFolder(snoozed);
                // The flag is cleared before the move, because afterwards these UIDs no longer
                // name the messages in this folder.
                session_->setFlag(MailFlag::seen, false, uids);
                session_->move(uids, target);
            });
            // Counts messages, not records: two copies sharing one Message-ID add 2.
            moved += static_cast<int>(uids.size());
        }
        // Comes after the move, so if the move throws, this group's records and those of later
        // groups remain for the next run. Records without a matching message are dropped too.
        store_->deleteSnoozes(accountID_, ids);
    }

    sync(snoozed);

    std::set<std::string> touched{inbox};
    for (const SnoozeRecord& record : due)
        touched.insert(record.originalMailbox);
    for (const std::string& name : touched) {
        try {
            exclusive(false, [&] { return syncFolderLocked(name); });
        } catch (...) {
            // Only brings the lists up to date; the next sync does it too.
        }
    }
    return moved;
}

} // namespace tolvex
