// A folder the server numbered afresh (a new UIDVALIDITY): its queued changes follow their messages.
#include "sync/account_syncer.h"

#include "store/mail_store.h"

#include <map>
#include <set>

namespace tolvex {

// The count comes from the caller rather than from the change, because only some of its messages
// may be concerned.
std::string AccountSyncer::changeSummary(const PendingChange& change, std::size_t count) {
    const std::string messages = count == 1 ? "1 message" : std::to_string(count) + " messages";
    switch (change.kind) {
    case PendingChange::Kind::markSeen:
        return "Marking " + messages + " read";
    case PendingChange::Kind::markUnseen:
        return "Marking " + messages + " unread";
    case PendingChange::Kind::flag:
        return "Flagging " + messages;
    case PendingChange::Kind::unflag:
        return "Unflagging " + messages;
    case PendingChange::Kind::move:
        return "Moving " + messages + " to " + change.target.value_or("?");
    case PendingChange::Kind::expunge:
        return "Deleting " + messages + " permanently";
    }
    return messages;
}

// Old UIDs mean nothing after a renumbering, so each queued change is carried over by way of
// Message-ID: old UID to Message-ID from the store, then Message-ID to new UIDs from the server.
// Both lookups must finish before resetMailbox, and the new changes are queued after it.
void AccountSyncer::restartRenumberedFolder(const std::string& folder) {
    std::vector<PendingChange> changes;
    for (PendingChange& change : store_->fetchPendingChanges(accountID_)) {
        if (change.mailbox == folder)
            changes.push_back(std::move(change));
    }
    // The messages the changes name, by their Message-ID, read before the rows go.
    std::map<std::int64_t, std::optional<std::string>> messageIDs;
    for (const PendingChange& change : changes) {
        for (const auto& [uid, message] : store_->fetchMessagesByUID(accountID_, folder, change.uids()))
            messageIDs[uid] = message.messageID;
    }
    // Asked of the server before anything stored goes, so that a failure here loses nothing.
    std::map<std::string, std::vector<std::uint32_t>> found;
    for (const auto& [uid, messageID] : messageIDs) {
        // Messages without a Message-ID cannot be searched for and are counted as lost below.
        // Copies sharing one are searched for once.
        if (!messageID || messageID->empty() || found.contains(*messageID))
            continue;
        ServerSearch search;
        search.messageID = *messageID;
        found.emplace(*messageID, session_->search(search));
    }
    store_->resetMailbox(accountID_, folder);

    std::vector<std::string> unplaced;
    for (const PendingChange& change : changes) {
        // For a change on UIDs 5, 6 and 7, where 5 is found as 101, 6 has no Message-ID and 7 is
        // not found, uids becomes {101} and lost becomes 2. If the server holds several copies of
        // a message, all their UIDs go in, and the set removes repeats.
        std::set<std::int64_t> uids;
        std::size_t lost = 0;
        for (const std::int64_t uid : change.uids()) {
            const auto known = messageIDs.find(uid);
            if (known == messageIDs.end() || !known->second || known->second->empty()) {
                ++lost;
                continue;
            }
            // The entry exists: the search loop made one for each Message-ID that isn't empty,
            // even when the server found nothing.
            const std::vector<std::uint32_t>& now = found.at(*known->second);
            if (now.empty())
                ++lost;
            uids.insert(now.begin(), now.end());
        }
        // A change can be both queued again for the messages found and reported for the rest. If
        // none was found, nothing is queued.
        if (!uids.empty())
            store_->enqueueChange(PendingChange(accountID_, folder, change.kind,
                                                std::vector<std::int64_t>(uids.begin(), uids.end()),
                                                change.target, change.notBefore));
        if (lost > 0)
            unplaced.push_back(changeSummary(change, lost) + " was not applied: the server renumbered " +
                               folder + (lost == 1 ? " and the message is" : " and the messages are") +
                               " no longer there.");
    }
    if (!unplaced.empty()) {
        // Held just for the append, after the server and store calls are done.
        const std::lock_guard guard(fieldsMutex_);
        unplacedChanges_.insert(unplacedChanges_.end(), unplaced.begin(), unplaced.end());
    }
}

} // namespace tolvex
