// Which mailbox and which rows are chosen, what a change of either resets, the smart mailbox counts and
// the launcher count, and the names the windows show for accounts and folders.
#include "app/app_model.h"

#include "app/ports/desktop.h"
#include "app/ports/mail_notifier.h"
#include "platform/ascii_text.h"
#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <chrono>

namespace tolvex {

namespace {

// Drives the reader and the list from three tracked properties: the folder, the selected rows and
// the inbox tab. A new folder or tab clears the selection and reloads the list; a new single row
// empties the reader, starts bodyLoadTask and queues the unread messages to be marked read. Slow
// work runs on a worker and its results are put into the model on the loop. The counts come from
// countCache and from the unread map, which also holds the totals of the smart mailboxes.
std::optional<std::int64_t> singleID(const std::set<std::int64_t>& ids) {
    if (ids.size() != 1) {
        return std::nullopt;
    }
    return *ids.begin();
}

// Empties an optional property, notifying only when it held a value: the same as assigning none, in a
// form that g++ 12 does not take for a read of an uninitialised value under the sanitizers.
template <class T> void clearOptional(Tracked<std::optional<T>>& property) {
    if (property->has_value()) {
        property.mutate([](std::optional<T>& value) { value.reset(); });
    }
}

void writeUnread(AppModel& model, const FolderRef& ref, std::int64_t count) {
    model.unread.mutate([&](std::map<FolderRef, std::int64_t>& counts) { counts[ref] = count; });
}

} // namespace

// The callbacks are kept by the model's own properties and so capture it weakly. weak_from_this
// needs a model already owned by a shared_ptr, so this cannot do its work from the constructor.
void AppModel::installSelectionEffects() {
    const std::weak_ptr<AppModel> weak = weak_from_this();
    selectedFolder.onAssign([weak](const std::optional<FolderRef>& old, const std::optional<FolderRef>& now) {
        const auto model = weak.lock();
        if (!model || old == now) {
            return;
        }
        model->previewQueue = {};
        model->previewRequested = {};
        model->previewFailed = {};
        model->listLimit = 500;
        // A load begun for the previous folder is cancelled and its flag lowered, so the new
        // folder starts without a load in progress.
        model->olderTask.cancel();
        model->olderTask = TaskHandle();
        model->loadingOlder = false;
        // The search text and the selection have effects of their own, and both are cleared before
        // this reload so that the new folder is listed without the old filter.
        model->searchText = std::string();
        model->selection = {};
        model->reloadMessageList(true);
        model->syncSelectedFolder();
    });
    selection.onAssign([weak](const std::set<std::int64_t>& old, const std::set<std::int64_t>& now) {
        const auto model = weak.lock();
        if (!model || old == now) {
            return;
        }
        // The reader follows the single selected row. Going from {4} to {4, 9} changes 4 to none
        // and empties it; going on to three rows changes nothing, so the reader is not reset
        // again.
        if (singleID(old) != singleID(now)) {
            model->openSelectedMessage();
        }
    });
    inboxTab.onAssign([weak](const std::optional<MailCategory>& old, const std::optional<MailCategory>& now) {
        const auto model = weak.lock();
        if (!model || old == now) {
            return;
        }
        model->selection = {};
        model->reloadMessageList(true);
    });
}

void AppModel::selectMessage(std::optional<std::int64_t> rowID) {
    selection = rowID ? std::set<std::int64_t>{*rowID} : std::set<std::int64_t>{};
}

// Besides a single selected id this needs a listed row with that id, so a selection left over from
// another list gives none. The row is returned as a copy and survives a reload.
std::optional<StoredMessage> AppModel::selectedMessage() const {
    const std::optional<std::int64_t> id = singleID(selection.get());
    if (!id) {
        return std::nullopt;
    }
    for (const StoredMessage& message : messages.get()) {
        if (message.id == id) {
            return message;
        }
    }
    return std::nullopt;
}

// The rows come in list order, not in the order of their ids, and selected ids that are not listed
// are left out.
std::vector<StoredMessage> AppModel::selectedMessages() const {
    std::vector<StoredMessage> rows;
    const std::set<std::int64_t>& ids = selection.get();
    for (const StoredMessage& message : messages.get()) {
        if (message.id && ids.contains(*message.id)) {
            rows.push_back(message);
        }
    }
    return rows;
}

// Resets everything that belongs to the previous message before looking for the new one, so the
// early returns leave an empty reader. Then it finds the syncer, collects the unread messages and
// the thread, and starts the body task.
void AppModel::openSelectedMessage() {
    chosenMessage = std::nullopt;
    clearOptional(body);
    bodyFailed = false;
    inlineImages = {};
    conversation = {};
    // Emptying this map also tells a running storeConversationBody that its attachments are no
    // longer wanted.
    conversationBodies = {};
    attachments = {};
    imageState = ImageState::blocked;
    invite = std::nullopt;
    clearOptional(aiCard);
    aiTask->cancel();
    aiBusy = std::nullopt;
    bodyTask->cancel();

    const std::optional<StoredMessage> opened = selectedMessage();
    if (!opened) {
        return;
    }
    // While its connection is lost, an account's stored bodies are still shown.
    const std::shared_ptr<AccountSyncer> syncer = actionSyncer(opened->accountID);
    if (!syncer) {
        return;
    }
    std::vector<StoredMessage> unreadOnes;
    // These come from the opened row's mailbox, while the thread fetched below is asked for by
    // account and thread alone.
    for (const StoredMessage& message : conversationMessages(*opened)) {
        if (!message.seen) {
            unreadOnes.push_back(message);
        }
    }
    std::vector<StoredMessage> thread;
    if (const std::shared_ptr<MailStore> handle = store.get(); handle && opened->threadID) {
        try {
            thread = handle->fetchThreadMessages(opened->accountID, *opened->threadID);
        } catch (const std::exception&) {
            thread.clear();
        }
    }
    // A message without a thread, or one whose thread could not be read, is shown as a
    // conversation of one.
    if (thread.empty()) {
        thread = {*opened};
    }
    conversation = thread;
    bodyTask = spawn(loop(), bodyLoadTask(syncer, *opened, weak_from_this(), std::move(thread)));
    // After the body's fetch has started, so that it does not wait for the recount behind the mark.
    if (!unreadOnes.empty()) {
        markOpenedRead(unreadOnes);
    }
}

// The folders of a running account come first; the kept list serves an account without a runtime,
// and an unknown account gives an empty list.
std::vector<StoredFolder> AppModel::accountFolders(const std::string& accountID) const {
    if (const auto runtime = runtimes->find(accountID); runtime != runtimes->end()) {
        return runtime->second->folders;
    }
    const auto kept = accountFolderLists->find(accountID);
    return kept == accountFolderLists->end() ? std::vector<StoredFolder>{} : kept->second;
}

// The result is null both for an account without a runtime and for a runtime without a syncer, so
// callers must test it.
std::shared_ptr<AccountSyncer> AppModel::accountSyncer(const std::string& accountID) const {
    const auto runtime = runtimes->find(accountID);
    return runtime == runtimes->end() ? nullptr : runtime->second->syncer;
}

// Recomputes the four smart mailbox counts and then the launcher count. The total for the inboxes
// is added up from the unread map, where an inbox without an entry adds nothing, so the folder
// counts have to be up to date before this is called.
void AppModel::refreshSmartMailboxCounts() {
    std::int64_t inboxes = 0;
    for (const auto& [account, mailbox] : allInboxKeys()) {
        const auto entry = unread->find(FolderRef::folder(account, mailbox));
        if (entry != unread->end()) {
            inboxes += entry->second;
        }
    }
    writeUnread(*this, FolderRef::allInboxes(), inboxes);

    const std::shared_ptr<MailStore> handle = store.get();
    std::int64_t flaggedCount = 0;
    std::int64_t toReplyCount = 0;
    if (handle) {
        // The two store counts are guarded separately, so a failure of one shows 0 for it and
        // leaves the other intact.
        try {
            flaggedCount = countCache.flagged(*handle);
        } catch (const std::exception&) {
            flaggedCount = 0;
        }
        std::vector<MailboxPair> inboxPairs;
        for (const auto& [account, mailbox] : allInboxKeys()) {
            inboxPairs.push_back({account, mailbox});
        }
        try {
            // 1,209,600 seconds are 14 days, so the moment passed is two weeks before now.
            toReplyCount =
                static_cast<std::int64_t>(countCache
                                              .toReply(*handle, inboxPairs, ownAddresses(),
                                                       currentTimestamp() - std::chrono::seconds(1'209'600))
                                              .size());
        } catch (const std::exception&) {
            toReplyCount = 0;
        }
    }
    writeUnread(*this, FolderRef::flagged(), flaggedCount);
    writeUnread(*this, FolderRef::toReply(), toReplyCount);
    writeUnread(*this, FolderRef::waiting(), static_cast<std::int64_t>(waitingConversations().size()));
    updateDockBadge();
}

void AppModel::updateDockBadge() {
    if (headless.get()) {
        return;
    }
    std::int64_t count = 0;
    if (const std::shared_ptr<MailStore> handle = store.get()) {
        std::vector<MailboxPair> inboxPairs;
        for (const auto& [account, mailbox] : allInboxKeys()) {
            inboxPairs.push_back({account, mailbox});
        }
        try {
            // The launcher shows the unread mail of the primary category across the inboxes, not
            // the total that the inbox list shows. A category missing from the map counts as 0.
            const std::map<MailCategory, std::int64_t> counts =
                countCache.unreadByCategory(*handle, inboxPairs);
            const auto primary = counts.find(MailCategory::primary);
            count = primary == counts.end() ? 0 : primary->second;
        } catch (const std::exception&) {
            count = 0;
        }
    }
    if (environment().desktop) {
        environment().desktop->setLauncherCount(static_cast<int>(count));
    }
    if (count != lastBadge) {
        lastBadge = count;
        // The desktop shows the launcher count without asking: there is no permission to request.
        checkedBadgeSetting = true;
    }
}

std::vector<std::string> AppModel::ownAddresses() const {
    std::vector<std::string> addresses;
    for (const AccountConfig& account : accounts.get()) {
        for (const MailAddress& address : account.ownAddresses()) {
            addresses.push_back(address.address);
        }
    }
    return addresses;
}

// The sender is compared with the addresses of every configured account, so mail sent from one of
// the user's accounts to another counts as the user's own.
bool AppModel::isFromMe(const StoredMessage& message) const {
    const std::vector<std::string> own = ownAddresses();
    return std::any_of(own.begin(), own.end(), [&](const std::string& address) {
        return equalsIgnoringASCIICase(address, message.fromAddress);
    });
}

std::int64_t AppModel::inboxUnreadCount(const std::string& accountID) const {
    const std::optional<FolderRef> inbox = inboxFolderRef(accountID);
    if (!inbox) {
        return 0;
    }
    const auto entry = unread->find(*inbox);
    return entry == unread->end() ? 0 : entry->second;
}

// The inbox is found by its role and not by its name, which may differ between servers.
std::optional<FolderRef> AppModel::inboxFolderRef(const std::string& accountID) const {
    for (const StoredFolder& folder : accountFolders(accountID)) {
        if (folder.role == "inbox") {
            return FolderRef::folder(accountID, folder.name);
        }
    }
    return std::nullopt;
}

// An unknown account gets 0, the same as the first one, so the result does not show that the
// account exists. With an empty list 0 is not a valid index.
std::size_t AppModel::accountIndex(const std::string& accountID) const {
    const std::vector<AccountConfig>& list = accounts.get();
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (list[index].email == accountID) {
            return index;
        }
    }
    return 0;
}

std::string AppModel::folderTitle(const std::optional<FolderRef>& ref) const {
    if (!ref) {
        return "Tolvex Mail";
    }
    switch (ref->kind) {
    case FolderRef::Kind::allInboxes:
        return "All inboxes";
    case FolderRef::Kind::flagged:
        return "Flagged";
    case FolderRef::Kind::toReply:
        return "To Reply";
    case FolderRef::Kind::waiting:
        return "Waiting for Reply";
    case FolderRef::Kind::folder:
        break;
    }
    // The account is added to the name only when there are two or more, as one account leaves
    // nothing to tell apart.
    if (accounts->size() < 2) {
        return ref->name;
    }
    const std::optional<AccountConfig> account = findAccount(ref->account);
    return ref->name + " \u2013 " + (account ? account->email : ref->account);
}

// The result holds at least the row itself: a row that stands for no conversation, a failed read
// and an empty answer all give back just that row. Callers can rely on a list that is not empty.
std::vector<StoredMessage> AppModel::conversationMessages(const StoredMessage& row) const {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!row.id || !conversationInfo->contains(*row.id) || !row.threadID || !handle) {
        return {row};
    }
    try {
        std::vector<StoredMessage> thread =
            handle->fetchThreadMessagesInMailbox(row.accountID, *row.threadID, row.mailbox);
        if (!thread.empty()) {
            return thread;
        }
    } catch (const std::exception&) {
    }
    return {row};
}

// Delivered notifications are removed at once, without waiting for the mark to be queued. The
// messages are grouped by folder because queueAction takes one mailbox with its uids.
void AppModel::markOpenedRead(const std::vector<StoredMessage>& opened) {
    if (environment().notifier) {
        std::vector<std::int64_t> rowIDs;
        for (const StoredMessage& message : opened) {
            if (message.id) {
                rowIDs.push_back(*message.id);
            }
        }
        environment().notifier->removeDelivered(rowIDs);
    }
    spawn(loop(), markOpenedReadTask(weak_from_this(), groupByFolder(opened)));
}

Task<void> AppModel::markOpenedReadTask(std::weak_ptr<AppModel> weak,
                                        std::map<FolderKey, std::vector<StoredMessage>> groups) {
    for (const auto& [key, group] : groups) {
        std::shared_ptr<AccountSyncer> syncer;
        std::shared_ptr<MailStore> handle;
        // The worker recounts a copy of the cache and hands it back, and the model's own cache is
        // replaced on the loop, so the two threads do not share one object.
        StoreCountCache counts;
        if (const auto model = weak.lock()) {
            syncer = model->accountSyncer(key.account);
            handle = model->store.get();
            counts = model->countCache;
        }
        // The syncer is null also when the model is gone, so nothing more is queued then.
        if (!syncer) {
            continue;
        }
        std::vector<std::int64_t> uids;
        for (const StoredMessage& message : group) {
            uids.push_back(message.uid);
        }
        // The counts the list rebuild reads are taken again on the worker, not on the loop.
        auto queue = [syncer, handle, counts = std::move(counts), mailbox = key.mailbox, uids]() mutable {
            syncer->queueAction(MailAction::markRead(true), mailbox, uids, 5);
            if (handle) {
                counts.recount(*handle);
            }
            return counts;
        };
        std::exception_ptr failure;
        try {
            counts = co_await onExecutor(std::move(queue));
        } catch (...) {
            failure = std::current_exception();
        }
        const auto model = weak.lock();
        if (!model) {
            co_return;
        }
        if (failure) {
            // A failed group keeps the old counts, and the loop goes on with the next folder.
            model->showFailure(failure, "The message could not be marked as read.");
            continue;
        }
        model->countCache = std::move(counts);
        // The account may have been removed while the worker ran, so its runtime is looked for
        // again before the commit is started.
        if (model->runtimes->contains(key.account)) {
            spawn(model->loop(), commitAfterUndoWindow(0, weak, key.account));
        }
    }
    // The rows of the groups are joined again so that the list is told of the change once, after
    // the last folder, and not once for each.
    std::vector<StoredMessage> marked;
    for (const auto& [key, group] : groups) {
        marked.insert(marked.end(), group.begin(), group.end());
    }
    Task<void> showing = showRowsChange(weak, std::move(marked));
    co_await showing;
}

} // namespace tolvex
