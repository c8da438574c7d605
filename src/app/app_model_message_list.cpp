// The rebuild of the message list from the store, the inbox tabs it offers and the older-mail test.
#include "app/app_model.h"

#include "app/new_mail_merge.h"
#include "platform/async/on_executor.h"
#include "platform/log.h"
#include "privacy/sender_verification.h"
#include "store/mail_store.h"
#include "store/records/snooze_record.h"
#include "store/text/search_query.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace tolvex {

namespace {

// The cap holds for the local search alone: messages the server found are added afterwards in
// searchList, so 300 local hits and 40 others can list up to 340 rows.
constexpr std::int64_t localSearchLimit = 300;
constexpr std::int64_t flaggedLimit = 500;
// 14 days in seconds: 14 * 86,400 = 1,209,600.
constexpr std::chrono::seconds toReplyWindow{1'209'600};

std::vector<MailboxPair> toPairs(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::vector<MailboxPair> pairs;
    pairs.reserve(keys.size());
    for (const auto& [account, mailbox] : keys) {
        pairs.push_back({account, mailbox});
    }
    return pairs;
}

// The latest message of each conversation as the list rows, and the conversations under their row ids.
void showConversations(AppModel& model, const std::vector<Conversation>& conversations) {
    ListedMessages rows;
    std::map<std::int64_t, Conversation> info;
    rows.reserveWithFrontRoom(conversations.size());
    for (const Conversation& conversation : conversations) {
        rows.push_back(conversation.latest);
        // A row without an id is still listed but gets no conversation entry, so rowsChange cannot
        // patch it in place. If an id came twice, emplace would keep the first conversation.
        if (conversation.latest.id) {
            info.emplace(*conversation.latest.id, conversation);
        }
    }
    model.messages = std::move(rows);
    model.conversationInfo = std::move(info);
}

// Writes one folder's count and leaves the others alone. A count of zero is stored as an entry,
// not removed.
void writeUnread(AppModel& model, const FolderRef& ref, std::int64_t count) {
    model.unread.mutate([&](std::map<FolderRef, std::int64_t>& counts) { counts[ref] = count; });
}

// A count that cannot be read shows as none unread, so one failing folder does not stop the
// rebuild that asked for it.
std::int64_t countUnreadOrZero(AppModel& model, MailStore& store, const std::string& account,
                               const std::string& mailbox) {
    try {
        return model.countCache.unread(store, account, mailbox);
    } catch (const std::exception&) {
        return 0;
    }
}

// Newest first, with undated messages after the dated ones. Two undated messages compare as equal
// in both directions, which keeps this a strict weak ordering as std::stable_sort requires.
bool isNewer(const StoredMessage& a, const StoredMessage& b) {
    if (!a.date || !b.date) {
        return a.date.has_value() && !b.date.has_value();
    }
    return *a.date > *b.date;
}

// Sets `searchFailure` to the store's text when the search gives no answer; the list is then empty.
std::vector<StoredMessage> searchList(AppModel& model, MailStore& store) {
    std::vector<StoredMessage> found;
    try {
        found = store.searchMessages(SearchQuery::parse(model.searchText.get()), std::nullopt,
                                     localSearchLimit, model.listSearchWork.value_or(MailStore::searchWork));
    } catch (const std::exception& error) {
        model.searchFailure = std::string(error.what());
        return {};
    }
    // Cleared once the search has answered, so that an empty result is not shown with the failure
    // of an earlier search.
    model.searchFailure = std::nullopt;
    std::unordered_set<std::int64_t> localIDs;
    for (const StoredMessage& message : found) {
        localIDs.insert(message.id.value_or(-1));
    }
    std::vector<StoredMessage> fromServer;
    if (!model.serverHits->empty()) {
        try {
            fromServer = store.fetchMessagesByID(model.serverHits.get());
        } catch (const std::exception&) {
            // When the server's hits cannot be read, the local results are still shown without
            // them.
            fromServer.clear();
        }
    }
    for (StoredMessage& message : fromServer) {
        if (!localIDs.contains(message.id.value_or(-1))) {
            found.push_back(std::move(message));
        }
    }
    // Sorting has to come before the duplicates are dropped, because the loop below keeps the
    // first copy it meets, which is then the newest. The sort is stable, so at equal dates a local
    // hit stays ahead of one from the server.
    std::stable_sort(found.begin(), found.end(), isNewer);
    std::vector<StoredMessage> listed;
    std::unordered_set<std::string> seen;
    for (StoredMessage& message : found) {
        // The same mail stored in two folders of one account is listed once, while copies in two
        // accounts both stay, since the account is part of the key. A message without a message ID
        // is never taken for a duplicate.
        if (message.messageID && !seen.insert(message.accountID + *message.messageID).second) {
            continue;
        }
        listed.push_back(std::move(message));
    }
    return listed;
}

// Reads the list the model shows now, so the search results must be in `messages` before this is
// called. A server hit dropped as a duplicate is not listed and therefore not returned.
std::set<std::int64_t> undownloadedServerHits(const AppModel& model, MailStore& store) {
    std::unordered_set<std::int64_t> listedIDs;
    for (const StoredMessage& message : model.messages.get()) {
        if (message.id) {
            listedIDs.insert(*message.id);
        }
    }
    std::set<std::int64_t> hits;
    for (const std::int64_t id : model.serverHits.get()) {
        if (!listedIDs.contains(id)) {
            continue;
        }
        bool stored = false;
        try {
            stored = store.fetchBody(id).has_value();
        } catch (const std::exception&) {
            // A body that cannot be read counts as not downloaded.
            stored = false;
        }
        if (!stored) {
            hits.insert(id);
        }
    }
    return hits;
}

// Conversations from all inboxes, looked at from 14 days before now. A failing store gives an
// empty list, and the rebuild then writes a count of 0 for it.
std::vector<Conversation> toReplyConversations(AppModel& model, MailStore& store) {
    const Timestamp windowStart = currentTimestamp() - toReplyWindow;
    try {
        return model.countCache.toReply(store, toPairs(model.allInboxKeys()), model.ownAddresses(),
                                        windowStart);
    } catch (const std::exception&) {
        return {};
    }
}

// Takes the store from the model itself because waitingConversations calls it with no handle at
// hand. No store and a failing store both give an empty list.
std::vector<Conversation> waitingList(const AppModel& model) {
    const std::shared_ptr<MailStore> store = model.store.get();
    if (!store) {
        return {};
    }
    // The setting is in days and the store is given seconds: 3 days become 259,200.
    const double interval = model.followUpDaysSetting() * 86'400.0;
    try {
        return store->fetchWaitingConversations(model.sentFolderKeys(), model.ownAddresses(),
                                                currentTimestamp(), interval);
    } catch (const std::exception&) {
        return {};
    }
}

void loadSnoozeTimes(AppModel& model, MailStore& store, const std::string& account) {
    std::vector<SnoozeRecord> records;
    try {
        records = store.fetchSnoozes(account);
    } catch (const std::exception&) {
        records.clear();
    }
    // The whole map is replaced, so times loaded for another account do not linger. Should a
    // message ID occur twice, emplace keeps the first record's time.
    std::map<std::string, Timestamp> until;
    for (const SnoozeRecord& record : records) {
        until.emplace(record.messageID, record.until);
    }
    model.snoozedUntil = std::move(until);
}

// The listed conversations as the rebuild reads them: each row again, its body mark, and for a thread
// whether any of its visible messages in the listed mailboxes (of the tab's category) is unseen or flagged.
// None when a row is no longer visible. Off the loop.
std::optional<AppModel::RowsReadAgain> readRowsAgain(MailStore& store, const AppModel::RowsChange& change) {
    // The id is read without a test: rowsChange takes these conversations from conversationInfo,
    // which showConversations fills only with rows that have one.
    std::vector<std::int64_t> ids;
    for (const Conversation& conversation : change.shown) {
        ids.push_back(*conversation.latest.id);
    }
    std::map<std::int64_t, StoredMessage> rows;
    for (StoredMessage& row : store.fetchMessagesByID(ids)) {
        // Copied out before the row is moved into the map.
        const std::int64_t id = *row.id;
        rows.emplace(id, std::move(row));
    }
    AppModel::RowsReadAgain fresh;
    fresh.downloaded = store.fetchIDsWithBody(ids);
    for (const Conversation& conversation : change.shown) {
        const auto row = rows.find(*conversation.latest.id);
        if (row == rows.end()) {
            // One missing row gives up the whole result. showChangedRows answers that with a full
            // rebuild, which can also remove rows or put an older message of the thread in their
            // place.
            return std::nullopt;
        }
        Conversation again = conversation;
        again.latest = row->second;
        again.hasUnread = !again.latest.seen;
        again.isFlagged = again.latest.flagged;
        if (const std::optional<std::string>& thread = again.latest.threadID) {
            // For a thread, the marks set from the latest message are dropped and gathered anew
            // below. If the latest message is seen but an older one in a listed mailbox is not,
            // the row ends up unread.
            again.hasUnread = false;
            again.isFlagged = false;
            for (const MailboxPair& pair : change.pairs) {
                // The thread ID is looked up under its own account only. The all-inboxes list
                // carries pairs of several accounts, and those of the others are skipped.
                if (pair.accountID != again.latest.accountID) {
                    continue;
                }
                for (const StoredMessage& message :
                     store.fetchThreadMessagesInMailbox(pair.accountID, *thread, pair.mailbox)) {
                    if (!change.category || message.category == *change.category) {
                        again.hasUnread = again.hasUnread || !message.seen;
                        again.isFlagged = again.isFlagged || message.flagged;
                    }
                }
            }
        }
        // One entry is added for each shown conversation, in the same order. showChangedRows pairs
        // the two lists by index and relies on this.
        fresh.conversations.push_back(std::move(again));
    }
    return fresh;
}

} // namespace

// Rebuilds the list and what hangs on it in a fixed order: first the state of the former list is
// reset, then the rows are read, then the marks that depend on those rows. Store failures end in
// empty results, not in exceptions from the reads guarded here.
void AppModel::reloadMessageList(bool allowLogos) {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        messages = {};
        searchFailure = std::nullopt;
        return;
    }
    folderAwaitingFirstSync = awaitsFirstSync(selectedFolder.get());
    // Search and the flagged list show single messages and do not fill this map, so entries left
    // from the former list would be taken for theirs.
    conversationInfo = {};
    // Reset here because just the folder and all-inboxes lists set it again, in loadConversations.
    // Left true, it would make fillListLater append to a list of another kind.
    storedPastList = false;
    if (isSearching()) {
        messages = searchList(*this, *handle);
        // Has to follow the line above, as it compares the server's hits with the rows now listed.
        foundOnServer = undownloadedServerHits(*this, *handle);
    } else {
        foundOnServer = {};
        searchFailure = std::nullopt;
        const std::optional<FolderRef> shown = selectedFolder.get();
        if (!shown) {
            messages = {};
        } else {
            switch (shown->kind) {
            case FolderRef::Kind::allInboxes: {
                const std::vector<MailboxPair> pairs = toPairs(allInboxKeys());
                loadConversations(pairs, true, *handle);
                // Each inbox keeps its own count even though the list shows them together.
                for (const MailboxPair& pair : pairs) {
                    writeUnread(*this, FolderRef::folder(pair.accountID, pair.mailbox),
                                countUnreadOrZero(*this, *handle, pair.accountID, pair.mailbox));
                }
                refreshSmartMailboxCounts();
                break;
            }
            case FolderRef::Kind::flagged:
                // Flagged mail is listed message by message, not as conversations, so
                // conversationInfo stays empty here.
                try {
                    messages = handle->fetchFlaggedMessages(flaggedLimit);
                } catch (const std::exception&) {
                    messages = {};
                }
                break;
            case FolderRef::Kind::toReply: {
                const std::vector<Conversation> conversations = toReplyConversations(*this, *handle);
                showConversations(*this, conversations);
                // The count here is the number of conversations listed, not of unread messages.
                // The waiting list below does the same.
                writeUnread(*this, FolderRef::toReply(), static_cast<std::int64_t>(conversations.size()));
                break;
            }
            case FolderRef::Kind::waiting: {
                const std::vector<Conversation> conversations = waitingList(*this);
                showConversations(*this, conversations);
                writeUnread(*this, FolderRef::waiting(), static_cast<std::int64_t>(conversations.size()));
                break;
            }
            case FolderRef::Kind::folder: {
                // True only when the folder is its account's inbox. showsInboxTabs applies the
                // same test, and the two must agree: rowsChange uses it to pick the category by
                // which this list was read.
                const bool withTabs = inboxFolderRef(shown->account) == shown;
                loadConversations({{shown->account, shown->name}}, withTabs, *handle);
                if (shown->name == AccountSyncer::snoozedFolder) {
                    loadSnoozeTimes(*this, *handle, shown->account);
                }
                writeUnread(*this, *shown, countUnreadOrZero(*this, *handle, shown->account, shown->name));
                refreshSmartMailboxCounts();
                break;
            }
            }
        }
    }
    // Runs after the rows are in place, since it collects the ids from `messages` and reads
    // storedPastList.
    refreshDownloadedRows(*handle, allowLogos);
    fillListLater();
}

// Tabs belong to the all-inboxes list and to an account's own inbox. A search hides them even
// while such a folder stays selected.
bool AppModel::showsInboxTabs() const {
    if (isSearching()) {
        return false;
    }
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!shown) {
        return false;
    }
    if (shown->kind == FolderRef::Kind::allInboxes) {
        return true;
    }
    if (shown->kind != FolderRef::Kind::folder) {
        return false;
    }
    return inboxFolderRef(shown->account) == shown;
}

bool AppModel::showsTab(MailCategory category, const std::set<MailCategory>& present) const {
    switch (category) {
    case MailCategory::primary:
    case MailCategory::updates:
    case MailCategory::promos:
        return true;
    case MailCategory::social:
    case MailCategory::forums:
        // The selected tab stays on offer even when it holds no more mail, so it does not vanish
        // from under the user once its last message is gone.
        return present.contains(category) || inboxTab.get() == category;
    }
    return false;
}

// The mailboxes whose conversations make up the list. Empty for search, flagged, to-reply and
// waiting, and callers read that as a list with no folder to page through or count.
std::vector<MailboxPair> AppModel::listedFolderPairs() const {
    if (isSearching()) {
        return {};
    }
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!shown) {
        return {};
    }
    if (shown->kind == FolderRef::Kind::folder) {
        return {{shown->account, shown->name}};
    }
    if (shown->kind == FolderRef::Kind::allInboxes) {
        return toPairs(allInboxKeys());
    }
    return {};
}

// Reads the conversations of the given mailboxes into the list, and with `withTabs` first the tab
// counts and the tabs to offer. It also decides storedPastList, which fillListLater and
// refreshHasOlderMail depend on.
void AppModel::loadConversations(const std::vector<MailboxPair>& pairs, bool withTabs, MailStore& handle) {
    std::optional<MailCategory> category;
    if (withTabs) {
        try {
            tabCounts = countCache.unreadByCategory(handle, pairs);
        } catch (const std::exception&) {
            tabCounts = {};
        }
        std::set<MailCategory> present;
        try {
            present = countCache.nonEmptyCategories(handle, pairs);
        } catch (const std::exception&) {
            // With no categories known, the three fixed tabs and the selected one are still
            // offered.
            present.clear();
        }
        std::vector<MailCategory> offered;
        for (const MailCategory tab : allMailCategories) {
            if (showsTab(tab, present)) {
                offered.push_back(tab);
            }
        }
        shownTabs = std::move(offered);
        // Without tabs the category stays unset, and conversations of all categories are read.
        category = inboxTab.get();
    }
    // The first conversations at once, the rest of the limit later (fillListLater): a read's worth, or
    // as many as are listed now when they are more, so that a view scrolled or a row selected anywhere
    // in the list keeps its rows. A list that cannot grow at the bottom is read whole. One more than is
    // read tells whether more are stored.
    const bool snoozed = std::any_of(pairs.begin(), pairs.end(), [](const MailboxPair& pair) {
        return pair.mailbox == AccountSyncer::snoozedFolder;
    });
    // This is the size of the list being replaced, so `messages` must not be cleared before this
    // point in a rebuild. Otherwise the scrolled part of a long list would be lost until it is
    // filled again.
    const std::int64_t listedNow = std::int64_t(messages->size());
    // With a limit of 200 and 50 read at once, an empty list reads 50, one of 120 rows reads 120
    // and one of 300 reads 200. A snoozed list reads 200 in any case. The outer max turns a
    // negative limit into 0.
    const std::int64_t first = std::max<std::int64_t>(
        snoozed ? listLimit.get() : std::min(listLimit.get(), std::max(listedNow, listReadAtOnce)), 0);
    std::vector<Conversation> conversations;
    try {
        conversations = handle.fetchConversations(pairs, category, first + 1);
    } catch (const std::exception&) {
        conversations.clear();
    }
    // Going by 50 rows, 51 are asked for. If 51 come back, more are stored and the extra one is
    // cut off below; with 50 or fewer the list is complete.
    storedPastList = std::int64_t(conversations.size()) > first;
    if (storedPastList) {
        conversations.resize(std::size_t(first));
    }
    showConversations(*this, conversations);
}

// True while stored conversations are left out and the limit still has room. An empty list is
// never filled this way.
bool AppModel::listShortOfLimit() const {
    return storedPastList && !messages->empty() && std::int64_t(messages->size()) < listLimit.get();
}

// Grows the list up to its limit one batch per loop task, so that other work on the loop can run
// between batches. The flag keeps a single fill waiting, however many rebuilds ask for one.
void AppModel::fillListLater() {
    if (listFillPosted || !listShortOfLimit()) {
        return;
    }
    listFillPosted = true;
    // The task holds the model weakly, so a waiting fill does not keep it alive.
    loop().post([weak = weak_from_this()] {
        const std::shared_ptr<AppModel> model = weak.lock();
        if (!model) {
            return;
        }
        // Cleared before the checks below: an early return must not block later fills, and the
        // call at the end can only post the next batch with the flag down.
        model->listFillPosted = false;
        // Asked again because a rebuild may have replaced the list, or the limit may have changed,
        // since the task was posted.
        if (!model->listShortOfLimit()) {
            return;
        }
        // The last batch is cut to the room left: with a limit of 200, 180 rows listed and 50 read
        // at once, 20 are asked for.
        const std::int64_t room = model->listLimit.get() - std::int64_t(model->messages->size());
        // The next batch is posted only after a true result, so a false one ends the chain instead
        // of posting again and again.
        if (NewMailMerge::appendStored(*model, std::size_t(std::min(room, listReadAtOnce)))) {
            model->fillListLater();
        }
    });
}

void AppModel::refreshDownloadedRows(MailStore& handle, bool allowLogos) {
    std::vector<std::int64_t> ids;
    ids.reserve(messages->size());
    for (const StoredMessage& message : messages.get()) {
        if (message.id) {
            ids.push_back(*message.id);
        }
    }
    try {
        downloadedRows = handle.fetchIDsWithBody(ids);
    } catch (const std::exception&) {
        // On failure no row is marked as downloaded, rather than keeping marks that belong to the
        // former list.
        downloadedRows = {};
    }
    refreshHasOlderMail();
    // The logo loader's own rebuild passes false, so that it starts no more lookups.
    if (allowLogos) {
        loadLogos();
    }
}

void AppModel::refreshHasOlderMail() {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle) {
        hasOlderMail = false;
        return;
    }
    const std::vector<MailboxPair> pairs = listedFolderPairs();
    // Conversations stored beyond the list are enough, and the folders are then not asked. With no
    // listed folders, as in a search, the answer is false.
    hasOlderMail = (storedPastList && !pairs.empty()) ||
                   std::any_of(pairs.begin(), pairs.end(),
                               [&](const MailboxPair& pair) { return folderHasOlderMail(pair, *handle); });
}

// A folder that is unknown, was never synced or cannot be read counts as having no older mail.
// Otherwise only a windowLow of exactly 1 means there is nothing older: 57 gives true, and so does
// no value at all.
bool AppModel::folderHasOlderMail(const MailboxPair& pair, MailStore& handle) {
    std::optional<StoredFolder> folder;
    try {
        folder = handle.fetchFolder(pair.accountID, pair.mailbox);
    } catch (const std::exception&) {
        return false;
    }
    if (!folder || !folder->lastSyncedAt) {
        return false;
    }
    return !folder->windowLow || *folder->windowLow != 1;
}

// Sent folders are found by role, not by name, so an account can add several keys or none.
std::vector<MailboxPair> AppModel::sentFolderKeys() const {
    std::vector<MailboxPair> keys;
    for (const AccountConfig& account : accounts.get()) {
        for (const StoredFolder& folder : accountFolders(account.email)) {
            if (folder.role == "sent") {
                keys.push_back({account.email, folder.name});
            }
        }
    }
    return keys;
}

// Reads the store anew on each call and leaves the list and its counts untouched.
std::vector<StoredMessage> AppModel::waitingConversations() const {
    std::vector<StoredMessage> rows;
    for (const Conversation& conversation : waitingList(*this)) {
        rows.push_back(conversation.latest);
    }
    return rows;
}

// An index from thread key to listed row ids, kept until `messages` is written again. The
// property's write count tells whether it is still current, so the index needs no clearing where
// the list changes. The returned reference should not be held across a later change of the index.
const std::unordered_multimap<std::string, std::int64_t>& AppModel::listedThreadRows() {
    const std::uint64_t writes = registrar.writes(messages.property());
    if (!listedThreads || listedThreads->messagesWrites != writes) {
        ListedThreads made{writes, {}};
        made.rows.reserve(messages->size());
        for (const StoredMessage& row : messages.get()) {
            // A row without an id goes in as 0. If its thread changes, rowsChange looks up 0 among
            // the conversations, and finding none there leads to a full rebuild.
            made.rows.emplace(MailStore::listedThreadKey(row), row.id.value_or(0));
        }
        listedThreads = std::move(made);
    }
    return listedThreads->rows;
}

// Extends the index by the rows just added at the end, which spares going through the whole list
// after each batch. To be called after the rows were appended in a single write.
void AppModel::noteAppendedRows(std::size_t appended) {
    const std::uint64_t writes = registrar.writes(messages.property());
    // An index left as it is here does no harm: its write count no longer matches, so
    // listedThreadRows makes it anew.
    if (!listedThreads || appended > messages->size()) {
        return;
    }
    // Kept only when the appending was the one write since they were made.
    if (listedThreads->messagesWrites + 1 != writes) {
        listedThreads.reset();
        return;
    }
    for (std::size_t at = messages->size() - appended; at < messages->size(); ++at) {
        const StoredMessage& row = messages.get()[at];
        listedThreads->rows.emplace(MailStore::listedThreadKey(row), row.id.value_or(0));
    }
    listedThreads->messagesWrites = writes;
}

// Picks the listed conversations that the changed messages touch, together with the folder, tab
// and mailboxes they were listed under. No value means the list cannot be patched and has to be
// rebuilt. A result with no conversations is valid too, and then just the counts are refreshed.
std::optional<AppModel::RowsChange> AppModel::rowsChange(const std::vector<StoredMessage>& changed) {
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!store.get() || isSearching() || !shown ||
        (shown->kind != FolderRef::Kind::folder && shown->kind != FolderRef::Kind::allInboxes)) {
        return std::nullopt;
    }
    RowsChange change;
    change.folder = shown;
    change.tab = inboxTab.get();
    change.pairs = listedFolderPairs();
    change.category = showsInboxTabs() ? inboxTab.get() : std::nullopt;
    // The listed rows of the changed messages, or of their threads, found by id and by thread key.
    const std::unordered_multimap<std::string, std::int64_t>& threads = listedThreadRows();
    // A set, because a row can be found both by its id and by its thread, or through several
    // changed messages, and is to be read again once.
    std::set<std::int64_t> touched;
    for (const StoredMessage& message : changed) {
        if (message.id && conversationInfo->contains(*message.id)) {
            touched.insert(*message.id);
        }
        if (message.threadID) {
            // A message with just the account and thread filled in, so that the key comes from the
            // same function that built the index.
            StoredMessage inThread;
            inThread.accountID = message.accountID;
            inThread.threadID = message.threadID;
            const auto [first, last] = threads.equal_range(MailStore::listedThreadKey(inThread));
            for (auto row = first; row != last; ++row) {
                touched.insert(row->second);
            }
        }
    }
    for (const std::int64_t id : touched) {
        const auto conversation = conversationInfo->find(id);
        // A listed row without its conversation has nothing to compare against later, so the whole
        // change is given up.
        if (conversation == conversationInfo->end()) {
            return std::nullopt;
        }
        change.shown.push_back(conversation->second);
    }
    return change;
}

// Patches the touched rows in three steps: pick them from the model, read them again on the
// executor, then write them back. The arguments are taken by value because the coroutine outlives
// its caller's statement once it suspends.
Task<void> AppModel::showRowsChange(std::weak_ptr<AppModel> weak, std::vector<StoredMessage> changed) {
    std::optional<RowsChange> change;
    std::shared_ptr<MailStore> handle;
    // The strong pointer ends with this block, so the model is not kept alive while the store is
    // read.
    if (const auto model = weak.lock()) {
        change = model->rowsChange(changed);
        handle = model->store.get();
        if (!change) {
            model->reloadMessageList(true);
            co_return;
        }
    } else {
        co_return;
    }
    // The job owns the store handle and a copy of the change, and does not touch the model, which
    // may change or go away in the meantime.
    auto readAgain = [handle, change = *change] { return readRowsAgain(*handle, change); };
    std::optional<RowsReadAgain> fresh;
    try {
        fresh = co_await onExecutor(std::move(readAgain));
    } catch (const std::exception&) {
        // A failed read is treated like a vanished row: showChangedRows rebuilds the list.
        fresh.reset();
    }
    if (const auto model = weak.lock()) {
        model->showChangedRows(*change, fresh);
    }
}

// Writes the rows read again into the list, provided the list is still the one they were taken
// from. All rows are compared before any is written, so a rebuild called for halfway never follows
// a partly patched list.
void AppModel::showChangedRows(const RowsChange& change, const std::optional<RowsReadAgain>& fresh) {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle || isSearching() || selectedFolder.get() != change.folder || inboxTab.get() != change.tab) {
        // Another list is shown: its rebuild read the rows already.
        return;
    }
    if (!fresh) {
        reloadMessageList(true);
        return;
    }
    // The pointers lead into `fresh`, which outlives the map. The rows are copied from there
    // below.
    std::map<std::int64_t, const Conversation*> changedRows;
    for (std::size_t index = 0; index < change.shown.size(); ++index) {
        const Conversation& before = change.shown[index];
        const Conversation& after = fresh->conversations[index];
        const std::int64_t id = *before.latest.id;
        const auto current = conversationInfo->find(id);
        // Skips a conversation that has left the list since, and one that already reads as the
        // store has it.
        if (current == conversationInfo->end() || current->second == after) {
            continue;
        }
        // Rows written otherwise since they were taken: only a rebuild knows which write is the newer.
        if (current->second != before) {
            reloadMessageList(true);
            return;
        }
        changedRows.emplace(id, &after);
    }
    if (!changedRows.empty()) {
        // Rows read again in their threads leave the listed thread keys as they were.
        const bool keysKept =
            listedThreads && listedThreads->messagesWrites == registrar.writes(messages.property());
        bool threadsKept = true;
        messages.mutate([&changedRows, &threadsKept](ListedMessages& rows) {
            for (StoredMessage& row : rows) {
                if (const auto found = row.id ? changedRows.find(*row.id) : changedRows.end();
                    found != changedRows.end()) {
                    // The old key must be compared before the row is overwritten on the next
                    // statement.
                    threadsKept = threadsKept && MailStore::listedThreadKey(row) ==
                                                     MailStore::listedThreadKey(found->second->latest);
                    row = found->second->latest;
                }
            }
        });
        // The index was current and no key changed, so it is marked as belonging to the new write
        // instead of being built again from the whole list.
        if (keysKept && threadsKept) {
            listedThreads->messagesWrites = registrar.writes(messages.property());
        }
        conversationInfo.mutate([&changedRows](std::map<std::int64_t, Conversation>& conversations) {
            for (const auto& [id, conversation] : changedRows) {
                conversations.insert_or_assign(id, *conversation);
            }
        });
    }
    // Starts from the present marks and corrects just the rows read again, so the marks of the
    // other rows stay.
    std::set<std::int64_t> downloaded = downloadedRows.get();
    for (const Conversation& conversation : change.shown) {
        const std::int64_t id = *conversation.latest.id;
        if (!conversationInfo->contains(id)) {
            continue;
        }
        if (fresh->downloaded.contains(id)) {
            downloaded.insert(id);
        } else {
            downloaded.erase(id);
        }
    }
    downloadedRows = std::move(downloaded);
    // Done even when no listed row differed, since a changed message may count as unread without
    // being in the listed part.
    refreshListedCounts(*handle);
}

// Brings the counts up to date without reading the list again. Which tabs are offered is not
// decided here; that happens in loadConversations.
void AppModel::refreshListedCounts(MailStore& handle) {
    const std::vector<MailboxPair> pairs = listedFolderPairs();
    if (showsInboxTabs()) {
        try {
            tabCounts = countCache.unreadByCategory(handle, pairs);
        } catch (const std::exception&) {
            tabCounts = {};
        }
    }
    for (const MailboxPair& pair : pairs) {
        writeUnread(*this, FolderRef::folder(pair.accountID, pair.mailbox),
                    countUnreadOrZero(*this, handle, pair.accountID, pair.mailbox));
    }
    refreshSmartMailboxCounts();
}

// Checks the senders of messages whose bodies are stored and records each result. It gives back
// how many were examined: of 10 senders with 7 stored bodies the answer is 7, even if recording
// one of them fails.
Task<std::int64_t> AppModel::verifySenders(std::vector<std::pair<std::int64_t, std::string>> senders,
                                           std::shared_ptr<MailStore> store,
                                           std::map<std::string, std::string> receivingServers) {
    // Everything the job needs is moved into it, so it runs on the executor without the model.
    auto verify = [senders = std::move(senders), store = std::move(store),
                   receivingServers = std::move(receivingServers)] {
        std::vector<std::int64_t> ids;
        for (const auto& sender : senders) {
            ids.push_back(sender.first);
        }
        std::map<std::int64_t, std::string> accountOf;
        try {
            for (const StoredMessage& message : store->fetchMessagesByID(ids)) {
                accountOf.emplace(message.id.value_or(-1), message.accountID);
            }
        } catch (const std::exception&) {
            // Losing the accounts does not stop the checks: they go on without a receiving server.
            accountOf.clear();
        }
        std::int64_t examined = 0;
        for (const auto& [rowID, address] : senders) {
            std::optional<StoredBody> body;
            try {
                body = store->fetchBody(rowID);
            } catch (const std::exception&) {
                continue;
            }
            if (!body) {
                continue;
            }
            // Counted once the body is there, before the result is known or written. Messages with
            // a missing or unreadable body are skipped above and not counted.
            ++examined;
            std::string receivingServer;
            if (const auto account = accountOf.find(rowID); account != accountOf.end()) {
                if (const auto server = receivingServers.find(account->second);
                    server != receivingServers.end()) {
                    receivingServer = server->second;
                }
            }
            const bool verified = SenderVerification::isVerified(body->raw, address, receivingServer);
            try {
                store->setSenderVerified(rowID, verified);
            } catch (const std::exception& error) {
                // A result that cannot be recorded is only logged, so the remaining senders are
                // still checked.
                Log::debug(std::string("Could not record a sender check: ") + error.what());
            }
        }
        return examined;
    };
    const std::int64_t examined = co_await onExecutor(std::move(verify));
    co_return examined;
}

} // namespace tolvex
