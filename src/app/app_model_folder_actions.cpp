// Mark All as Read over the folder shown, and emptying a Trash or Junk folder.
#include "app/app_model.h"
#include "app/ports/mail_notifier.h"

#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"

namespace tolvex {

namespace {

// Applies one change to a whole folder: marking its mail as read or deleting it permanently. The
// public methods check the selection and spawn a coroutine, which queues the change through the
// account's syncer on a worker and then asks for a commit without delay. Marking as read collects
// the undo tickets into one offer, while emptying drops its ticket and offers no undo. Both take
// their messages from folderMessages.
std::string messageCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " message" : " messages");
}

// A failed read looks like an empty folder, so the callers find nothing to change instead of
// reporting an error.
std::vector<StoredMessage> folderMessages(MailStore& store, const std::string& account,
                                          const std::string& mailbox) {
    try {
        return store.fetchMessages(account, mailbox, AppModel::folderActionLimit);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void AppModel::markAllRead() {
    const std::shared_ptr<MailStore> handle = store.get();
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!handle || !shown) {
        return;
    }
    std::vector<MailboxPair> pairs;
    // All Inboxes becomes one pair for each inbox key, a real folder becomes a single pair, and
    // any other view leaves the method without a word.
    if (shown->kind == FolderRef::Kind::allInboxes) {
        for (const auto& [account, mailbox] : allInboxKeys()) {
            pairs.push_back({account, mailbox});
        }
    } else if (shown->isFolder()) {
        pairs.push_back({shown->account, shown->name});
    } else {
        return;
    }
    // The change covers the folder and not the search results, so it is refused while a search
    // hides part of what would be marked. The test comes after the view has been checked, so the
    // hint appears just where the action applies.
    if (isSearching()) {
        status = "Clear the search to mark the whole folder as read";
        return;
    }
    // An empty tab puts no limit on the category, so unread mail of all categories is marked.
    const std::optional<MailCategory> tab = showsInboxTabs() ? inboxTab.get() : std::nullopt;
    spawn(loop(), markAllReadTask(shared_from_this(), std::move(pairs), handle, tab));
}

Task<void> AppModel::markAllReadTask(std::shared_ptr<AppModel> model, std::vector<MailboxPair> pairs,
                                     std::shared_ptr<MailStore> store, std::optional<MailCategory> tab) {
    std::vector<UndoTicket> tickets;
    std::vector<std::int64_t> rowIDs;
    std::size_t total = 0;
    for (const MailboxPair& pair : pairs) {
        const std::shared_ptr<AccountSyncer> syncer = model->actionSyncer(pair.accountID);
        if (!syncer) {
            continue;
        }
        std::vector<std::int64_t> uids;
        std::vector<std::int64_t> pairRowIDs;
        for (const StoredMessage& message : folderMessages(*store, pair.accountID, pair.mailbox)) {
            if (!message.seen && (!tab || message.category == *tab)) {
                uids.push_back(message.uid);
                // Row IDs serve just to withdraw notifications. A message without one is still
                // marked and counted through its UID.
                if (message.id) {
                    pairRowIDs.push_back(*message.id);
                }
            }
        }
        if (uids.empty()) {
            continue;
        }
        auto queue = [syncer, mailbox = pair.mailbox, uids] {
            return syncer->queueAction(MailAction::markRead(true), mailbox, uids, 5);
        };
        // Anything thrown is kept and shown after the handler, and the loop goes on, so one
        // failing mailbox does not stop the others.
        std::exception_ptr failure;
        try {
            UndoTicket ticket = co_await onExecutor(std::move(queue));
            tickets.push_back(std::move(ticket));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            model->showFailure(failure, "The messages could not be marked as read.");
            continue;
        }
        // Counted after the queueing has worked: if an inbox with 3 unread messages fails and one
        // with 4 succeeds, the label says "Marked 4 messages as read".
        total += uids.size();
        rowIDs.insert(rowIDs.end(), pairRowIDs.begin(), pairRowIDs.end());
        model->startDelayedAccountTask(pair.accountID, 0, AccountWork::commitChanges);
    }
    if (model->environment().notifier) {
        model->environment().notifier->removeDelivered(rowIDs);
    }
    model->reloadMessageList(true);
    for (const MailboxPair& pair : pairs) {
        model->reloadFolders(pair.accountID);
    }
    if (total < 1) {
        model->status = std::string("Nothing unread here");
        co_return;
    }
    // The news of mail that is now read is over.
    if (model->status->find(newMailStatusText) != std::string::npos) {
        model->status = std::string();
    }
    UndoOffer offer;
    offer.id = newOfferID();
    offer.label = "Marked " + messageCount(total) + " as read";
    offer.target.kind = UndoOffer::Target::Kind::changes;
    // One offer carries the tickets of all mailboxes that were queued, so the action can be
    // offered for undo as a whole.
    offer.target.changes = std::move(tickets);
    model->undoOffer = std::move(offer);
}

// The list must have messages, the account must be running and the role must be trash or junk. A
// folder without a role compares unequal to both names.
bool AppModel::canEmptySelectedFolder() const {
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!shown || !shown->isFolder() || messages->empty()) {
        return false;
    }
    const auto runtime = runtimes->find(shown->account);
    if (runtime == runtimes->end()) {
        return false;
    }
    const std::optional<std::string> role = runtime->second->folderRole(shown->name);
    return role == "trash" || role == "junk";
}

// Uses the same query and limit as emptySelectedFolder, so it counts the messages that call would
// take if the store does not change in between.
std::int64_t AppModel::messagesInSelectedFolder() const {
    const std::shared_ptr<MailStore> handle = store.get();
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!handle || !shown || !shown->isFolder()) {
        return 0;
    }
    return static_cast<std::int64_t>(folderMessages(*handle, shown->account, shown->name).size());
}

void AppModel::emptySelectedFolder() {
    const std::shared_ptr<MailStore> handle = store.get();
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!handle || !shown || !shown->isFolder()) {
        return;
    }
    const std::shared_ptr<AccountSyncer> syncer = accountSyncer(shown->account);
    if (!syncer) {
        return;
    }
    // The UIDs are fixed before the task starts, so mail that reaches the folder afterwards is not
    // deleted with the rest.
    std::vector<std::int64_t> uids;
    for (const StoredMessage& message : folderMessages(*handle, shown->account, shown->name)) {
        uids.push_back(message.uid);
    }
    if (uids.empty()) {
        return;
    }
    // shown refers into selectedFolder, which can change while the task waits. The task gets its
    // own copy of the name and stays with this folder.
    spawn(loop(), emptyFolderTask(shared_from_this(), syncer, shown->name, std::move(uids)));
}

Task<void> AppModel::emptyFolderTask(std::shared_ptr<AppModel> model, std::shared_ptr<AccountSyncer> syncer,
                                     std::string mailbox, std::vector<std::int64_t> uids) {
    auto queue = [syncer, mailbox, uids] {
        return syncer->queueAction(MailAction::deletePermanently(), mailbox, uids, 5);
    };
    std::exception_ptr failure;
    try {
        const UndoTicket ticket = co_await onExecutor(std::move(queue));
        static_cast<void>(ticket);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        model->showFailure(failure, "The folder could not be emptied.");
        co_return;
    }
    // The selection may name messages that are being deleted, so it is cleared before the list is
    // reloaded. After a failure this is not reached and the selection stays.
    model->selection = {};
    model->reloadMessageList(true);
    model->status = "Deleted " + messageCount(uids.size()) + " permanently";
    model->startDelayedAccountTask(syncer->accountID(), 0, AccountWork::commitChanges);
}

} // namespace tolvex
