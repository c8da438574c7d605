#include "app/new_mail_merge.h"

#include "app/app_model.h"
#include "store/mail_store.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>

namespace tolvex {
namespace {

// More new messages than this at once is a catch-up: the list is rebuilt whole.
constexpr std::size_t mergedAtMost = 50;

// The mailboxes of the shown list when it lists `folder` of `account`: that folder, or every inbox when
// All inboxes is shown and the folder is one of them; none for another list or a search.
std::optional<std::vector<MailboxPair>> shownMailboxes(const AppModel& model, const std::string& account,
                                                       const std::string& folder) {
    const std::optional<FolderRef>& shown = model.selectedFolder.get();
    if (model.isSearching() || !shown) {
        return std::nullopt;
    }
    if (*shown == FolderRef::folder(account, folder)) {
        return std::vector<MailboxPair>{{account, folder}};
    }
    if (shown->kind != FolderRef::Kind::allInboxes) {
        return std::nullopt;
    }
    std::vector<MailboxPair> inboxes;
    bool listed = false;
    for (const auto& [inboxAccount, inbox] : model.allInboxKeys()) {
        listed = listed || (inboxAccount == account && inbox == folder);
        inboxes.push_back({inboxAccount, inbox});
    }
    return listed ? std::optional(inboxes) : std::nullopt;
}

// The inbox tabs' counts and the tabs offered, as a rebuild of the list sets them.
void refreshTabs(AppModel& model, const std::vector<MailboxPair>& pairs, MailStore& store) {
    try {
        model.tabCounts = model.countCache.unreadByCategory(store, pairs);
    } catch (const std::exception&) {
        model.tabCounts = {};
    }
    std::set<MailCategory> present;
    try {
        present = model.countCache.nonEmptyCategories(store, pairs);
    } catch (const std::exception&) {
        present.clear();
    }
    std::vector<MailCategory> offered;
    for (const MailCategory tab : allMailCategories) {
        if (model.showsTab(tab, present)) {
            offered.push_back(tab);
        }
    }
    model.shownTabs = std::move(offered);
}

// The listed rows of the conversation `message` belongs to, read from the store rather than from the
// whole list: the conversation's messages in the shown mailboxes that are listed.
std::set<std::int64_t> listedRowsOf(MailStore& store, const std::map<std::int64_t, Conversation>& info,
                                    const std::vector<MailboxPair>& pairs, const StoredMessage& message) {
    std::set<std::int64_t> rows;
    if (!message.threadID) {
        if (message.id && info.contains(*message.id)) {
            rows.insert(*message.id);
        }
        return rows;
    }
    for (const MailboxPair& pair : pairs) {
        if (pair.accountID != message.accountID) {
            continue;
        }
        for (const StoredMessage& member :
             store.fetchThreadMessagesInMailbox(message.accountID, *message.threadID, pair.mailbox)) {
            if (member.id && info.contains(*member.id)) {
                rows.insert(*member.id);
            }
        }
    }
    return rows;
}

// The list's order: newest first, a missing date the distant past, ties by the higher UID.
bool listedBefore(const StoredMessage& left, const StoredMessage& right) {
    if (left.date != right.date) {
        return left.date > right.date;
    }
    return left.uid > right.uid;
}

// Where the listed row `row` is: found by its place in the list's order, or by a search of the list
// when the list is out of that order.
std::optional<std::size_t> rowPosition(std::span<const StoredMessage> rows, const StoredMessage& row) {
    for (auto at = std::lower_bound(rows.begin(), rows.end(), row, listedBefore);
         at != rows.end() && !listedBefore(row, *at); ++at) {
        if (at->id == row.id) {
            return std::size_t(at - rows.begin());
        }
    }
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const StoredMessage& listed) { return listed.id == row.id; });
    return found == rows.end() ? std::nullopt : std::optional(std::size_t(found - rows.begin()));
}

} // namespace

bool NewMailMerge::mergeAdded(AppModel& model, const std::string& account, const std::string& folder,
                              const std::vector<std::int64_t>& addedUIDs,
                              std::vector<StoredMessage>* addedRows) {
    const std::shared_ptr<MailStore> store = model.store.get();
    const std::optional<std::vector<MailboxPair>> shown = shownMailboxes(model, account, folder);
    if (!store || !shown || folder == AccountSyncer::snoozedFolder || addedUIDs.empty() ||
        addedUIDs.size() > mergedAtMost || model.folderAwaitingFirstSync.get()) {
        return false;
    }
    const std::vector<MailboxPair>& pairs = *shown;
    const auto runtime = model.runtimes->find(account);
    const bool withTabs = runtime != model.runtimes->end() && runtime->second->inboxPath() == folder;
    const std::optional<MailCategory> category = withTabs ? model.inboxTab.get() : std::nullopt;

    // A list of conversations is set with one entry per row, under the row's id; any other list (one
    // with rows of no conversation) is rebuilt.
    const ListedMessages& listed = model.messages.get();
    const std::map<std::int64_t, Conversation>& info = model.conversationInfo.get();
    if (listed.size() != info.size()) {
        return false;
    }

    // The newest conversations, as many as there are new messages: each new message that belongs in
    // this list must be the latest of one of them.
    std::vector<Conversation> newest;
    std::set<std::int64_t> newestRows;
    // The listed rows of these conversations: they leave their place for the top.
    std::set<std::int64_t> replaced;
    // The new messages that are the latest of one of them, in the order of their UIDs.
    std::vector<const StoredMessage*> onTopRows;
    try {
        newest = store->fetchConversations(pairs, category, std::int64_t(addedUIDs.size()));
        for (const Conversation& conversation : newest) {
            if (!conversation.latest.id) {
                return false;
            }
            newestRows.insert(*conversation.latest.id);
            if (info.contains(*conversation.latest.id)) {
                replaced.insert(*conversation.latest.id);
            }
            // A conversation of one message has no other row that could be listed.
            if (conversation.count > 1) {
                const std::set<std::int64_t> rows = listedRowsOf(*store, info, pairs, conversation.latest);
                replaced.insert(rows.begin(), rows.end());
            }
        }
        for (const std::int64_t uid : addedUIDs) {
            // Most new messages are the latest of one of these: nothing to read.
            const auto onTop =
                std::find_if(newest.begin(), newest.end(), [&](const Conversation& conversation) {
                    const StoredMessage& latest = conversation.latest;
                    return latest.uid == uid && latest.mailbox == folder && latest.accountID == account;
                });
            if (onTop != newest.end()) {
                onTopRows.push_back(&onTop->latest);
                continue;
            }
            const std::optional<StoredMessage> added = store->fetchMessageByUID(account, folder, uid);
            if (!added || !added->id) {
                return false;
            }
            if (category && added->category != *category) {
                // Not listed in this tab; it changes a listed conversation only by joining it.
                if (!listedRowsOf(*store, info, pairs, *added).empty()) {
                    return false;
                }
                continue;
            }
            if (!newestRows.contains(*added->id)) {
                return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    std::vector<std::size_t> replacedAt;
    replacedAt.reserve(replaced.size());
    for (const std::int64_t id : replaced) {
        const std::optional<std::size_t> at = rowPosition(listed, info.at(id).latest);
        if (!at) {
            return false;
        }
        replacedAt.push_back(*at);
    }
    std::sort(replacedAt.begin(), replacedAt.end());
    if (addedRows) {
        addedRows->clear();
        if (onTopRows.size() == addedUIDs.size()) {
            for (const StoredMessage* row : onTopRows) {
                addedRows->push_back(*row);
            }
        }
    }
    std::set<std::int64_t> downloaded;
    try {
        downloaded = store->fetchIDsWithBody(std::vector<std::int64_t>(newestRows.begin(), newestRows.end()));
    } catch (const std::exception&) {
        downloaded.clear();
    }

    if (withTabs) {
        refreshTabs(model, pairs, *store);
    }
    // Every other conversation is older than these: the rest of the list keeps its order, up to the
    // list's limit.
    const std::size_t limit = std::size_t(std::max<std::int64_t>(model.listLimit.get(), 0));
    const std::size_t keptAtMost = limit > newest.size() ? limit - newest.size() : 0;
    std::vector<std::int64_t> gone(replaced.begin(), replaced.end());
    AppModel::EdgeEdit edit;
    edit.messagesBefore = model.registrar.writes(model.messages.property());
    edit.downloadedBefore = model.registrar.writes(model.downloadedRows.property());
    edit.removedAt = replacedAt;
    edit.keptAtMost = keptAtMost;
    edit.added = newest.size();
    model.messages.mutate([&](ListedMessages& rows) {
        rows.eraseAt(replacedAt);
        for (std::size_t at = keptAtMost; at < rows.size(); ++at) {
            if (rows[at].id) {
                gone.push_back(*rows[at].id);
            }
        }
        if (rows.size() > keptAtMost) {
            // Still stored: older mail lists them again.
            model.storedPastList = true;
            rows.erase(rows.begin() + std::ptrdiff_t(keptAtMost), rows.end());
        }
        std::vector<StoredMessage> top;
        top.reserve(newest.size());
        for (const Conversation& conversation : newest) {
            top.push_back(conversation.latest);
        }
        rows.insert(rows.begin(), std::make_move_iterator(top.begin()), std::make_move_iterator(top.end()));
    });
    model.conversationInfo.mutate([&](std::map<std::int64_t, Conversation>& conversations) {
        for (const std::int64_t id : gone) {
            conversations.erase(id);
        }
        for (Conversation& conversation : newest) {
            const std::int64_t id = *conversation.latest.id;
            conversations.insert_or_assign(id, std::move(conversation));
        }
    });
    model.downloadedRows.mutate([&](std::set<std::int64_t>& kept) {
        for (const std::int64_t id : gone) {
            kept.erase(id);
        }
        kept.insert(downloaded.begin(), downloaded.end());
    });
    edit.messagesAfter = model.registrar.writes(model.messages.property());
    edit.downloadedAfter = model.registrar.writes(model.downloadedRows.property());
    model.listEdgeEdit = std::move(edit);
    model.refreshHasOlderMail();
    model.loadLogos();
    return true;
}

bool NewMailMerge::refreshFirstRows(AppModel& model, const std::string& account, const std::string& folder,
                                    std::size_t count) {
    const std::shared_ptr<MailStore> store = model.store.get();
    if (!store || !shownMailboxes(model, account, folder)) {
        return false;
    }
    const ListedMessages& listed = model.messages.get();
    const std::size_t first = std::min(count, listed.size());
    std::vector<std::int64_t> ids;
    for (std::size_t k = 0; k < first; ++k) {
        if (!listed[k].id) {
            return false;
        }
        ids.push_back(*listed[k].id);
    }
    std::map<std::int64_t, StoredMessage> fresh;
    std::set<std::int64_t> downloaded;
    try {
        for (StoredMessage& row : store->fetchMessagesByID(ids)) {
            const std::int64_t id = *row.id;
            fresh.emplace(id, std::move(row));
        }
        downloaded = store->fetchIDsWithBody(ids);
    } catch (const std::exception&) {
        return false;
    }
    // Rows hidden by a pending change are not read back.
    if (fresh.size() != std::set<std::int64_t>(ids.begin(), ids.end()).size()) {
        return false;
    }
    bool changed = false;
    for (std::size_t k = 0; k < first && !changed; ++k) {
        changed = listed[k] != fresh.at(ids[k]);
    }
    if (changed) {
        model.messages.mutate([&](ListedMessages& rows) {
            for (std::size_t k = 0; k < first; ++k) {
                rows[k] = fresh.at(ids[k]);
            }
        });
        model.conversationInfo.mutate([&](std::map<std::int64_t, Conversation>& conversations) {
            for (const auto& [id, row] : fresh) {
                if (const auto entry = conversations.find(id); entry != conversations.end()) {
                    entry->second.latest = row;
                }
            }
        });
    }
    if (!std::includes(model.downloadedRows->begin(), model.downloadedRows->end(), downloaded.begin(),
                       downloaded.end())) {
        model.downloadedRows.mutate(
            [&](std::set<std::int64_t>& kept) { kept.insert(downloaded.begin(), downloaded.end()); });
    }
    return true;
}

} // namespace tolvex

namespace tolvex {
namespace {

// The mailboxes and tab of the shown list when it is a folder's or All inboxes' list of conversations
// that can grow at the bottom; none otherwise.
struct ListedConversations {
    std::vector<MailboxPair> pairs;
    std::optional<MailCategory> category;
};

std::optional<ListedConversations> listedConversations(const AppModel& model) {
    std::vector<MailboxPair> pairs = model.listedFolderPairs();
    const bool snoozed = std::any_of(pairs.begin(), pairs.end(), [](const MailboxPair& pair) {
        return pair.mailbox == AccountSyncer::snoozedFolder;
    });
    if (pairs.empty() || snoozed || model.messages->empty() ||
        model.messages->size() != model.conversationInfo->size()) {
        return std::nullopt;
    }
    const std::optional<MailCategory> category =
        model.showsInboxTabs() ? model.inboxTab.get() : std::optional<MailCategory>();
    return ListedConversations{std::move(pairs), category};
}

// Appends up to `count` stored conversations after the last listed one, raising `listLimit` to the new
// length when it is below it, and notes whether more are stored. Throws the store's error.
void appendAfterLast(AppModel& model, const ListedConversations& listed, MailStore& store,
                     std::size_t count) {
    if (count == 0) {
        return;
    }
    const std::unordered_multimap<std::string, std::int64_t>& threads = model.listedThreadRows();
    std::vector<Conversation> next = store.fetchConversationsAfter(
        listed.pairs, listed.category, model.messages->back(),
        [&threads](const std::string& key) { return threads.contains(key); }, std::int64_t(count) + 1);
    model.storedPastList = next.size() > count;
    if (next.size() > count) {
        next.resize(count);
    }
    std::vector<std::int64_t> ids;
    ids.reserve(next.size());
    for (const Conversation& conversation : next) {
        ids.push_back(*conversation.latest.id);
    }
    const std::set<std::int64_t> downloaded = store.fetchIDsWithBody(ids);
    if (next.empty()) {
        return;
    }
    AppModel::EdgeEdit edit;
    edit.messagesBefore = model.registrar.writes(model.messages.property());
    edit.downloadedBefore = model.registrar.writes(model.downloadedRows.property());
    edit.conversationsBefore = model.registrar.writes(model.conversationInfo.property());
    edit.keptAtMost = model.messages->size();
    edit.appended = next.size();
    model.messages.mutate([&](ListedMessages& rows) {
        for (const Conversation& conversation : next) {
            rows.push_back(conversation.latest);
        }
    });
    model.noteAppendedRows(next.size());
    model.conversationInfo.mutate([&](std::map<std::int64_t, Conversation>& conversations) {
        for (Conversation& conversation : next) {
            const std::int64_t id = *conversation.latest.id;
            conversations.insert_or_assign(id, std::move(conversation));
        }
    });
    if (!downloaded.empty()) {
        model.downloadedRows.mutate(
            [&](std::set<std::int64_t>& kept) { kept.insert(downloaded.begin(), downloaded.end()); });
    }
    edit.messagesAfter = model.registrar.writes(model.messages.property());
    edit.downloadedAfter = model.registrar.writes(model.downloadedRows.property());
    edit.conversationsAfter = model.registrar.writes(model.conversationInfo.property());
    model.listEdgeEdit = std::move(edit);
    const auto length = std::int64_t(model.messages->size());
    if (model.listLimit.get() < length) {
        model.listLimit.mutate([length](std::int64_t& limit) { limit = length; });
    }
}

} // namespace

bool NewMailMerge::appendStored(AppModel& model, std::size_t count) {
    const std::shared_ptr<MailStore> store = model.store.get();
    const std::optional<ListedConversations> listed = listedConversations(model);
    if (!store || !listed) {
        return false;
    }
    try {
        appendAfterLast(model, *listed, *store, count);
    } catch (const std::exception&) {
        return false;
    }
    model.refreshHasOlderMail();
    model.loadLogos();
    return true;
}

bool NewMailMerge::appendFetched(AppModel& model, const std::vector<MailboxPair>& pairs,
                                 const std::vector<std::optional<std::int64_t>>& lowBefore,
                                 std::int64_t added) {
    // The limit grows whether or not the list can be kept, so that a rebuild lists the new rows too.
    model.listLimit.mutate([added](std::int64_t& value) { value += added; });
    const std::shared_ptr<MailStore> store = model.store.get();
    const std::optional<ListedConversations> listed = listedConversations(model);
    if (!store || !listed || listed->pairs != pairs || lowBefore.size() != pairs.size()) {
        return false;
    }
    const ListedMessages& rows = model.messages.get();
    const std::map<std::int64_t, Conversation>& info = model.conversationInfo.get();
    try {
        // The rows the pass stored.
        std::vector<StoredMessage> fetched;
        std::set<std::pair<std::string, std::string>> threads;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const MailboxPair& pair = pairs[k];
            const std::optional<StoredFolder> folder = store->fetchFolder(pair.accountID, pair.mailbox);
            if (!folder || !folder->windowLow || !lowBefore[k]) {
                return false;
            }
            if (*folder->windowLow >= *lowBefore[k]) {
                continue;
            }
            const std::set<std::int64_t> uids =
                store->fetchUIDs(pair.accountID, pair.mailbox, *folder->windowLow, *lowBefore[k] - 1);
            for (auto& [uid, message] : store->fetchMessagesByUID(
                     pair.accountID, pair.mailbox, std::vector<std::int64_t>(uids.begin(), uids.end()))) {
                if (message.threadID) {
                    threads.emplace(message.accountID, *message.threadID);
                }
                fetched.push_back(std::move(message));
            }
        }
        // The listed conversation of each thread they are in now: storing a message can join threads, so
        // a listed row may be in a thread of another name than it was listed with.
        std::map<std::pair<std::string, std::string>, std::size_t> listedOf;
        for (const MailboxPair& pair : pairs) {
            std::set<std::string> ofAccount;
            for (const auto& [account, thread] : threads) {
                if (account == pair.accountID) {
                    ofAccount.insert(thread);
                }
            }
            if (ofAccount.empty()) {
                continue;
            }
            for (const auto& [thread, members] :
                 store->fetchThreadRowIDsInMailbox(pair.accountID, ofAccount, pair.mailbox)) {
                for (const std::int64_t member : members) {
                    const auto listedRow = info.find(member);
                    if (listedRow == info.end()) {
                        continue;
                    }
                    const std::optional<std::size_t> at = rowPosition(rows, listedRow->second.latest);
                    if (!at) {
                        return false;
                    }
                    // Two listed conversations became one.
                    if (const auto [entry, added] = listedOf.emplace(std::pair(pair.accountID, thread), *at);
                        !added && entry->second != *at) {
                        return false;
                    }
                }
            }
        }
        std::set<std::size_t> joined;
        // Hidden rows are looked at too: at worst a conversation is read again or the list rebuilt.
        for (const StoredMessage& message : fetched) {
            const bool shown = !listed->category || message.category == *listed->category;
            const auto listedThread =
                message.threadID ? listedOf.find({message.accountID, *message.threadID}) : listedOf.end();
            if (listedThread != listedOf.end()) {
                // A listed conversation: read again, unless the message is its newest now.
                if (shown && listedBefore(message, rows[listedThread->second])) {
                    return false;
                }
                joined.insert(listedThread->second);
            } else if (shown && listedBefore(message, rows.back())) {
                // A conversation of its own that belongs higher up.
                return false;
            }
        }
        if (!joined.empty()) {
            std::vector<std::int64_t> ids;
            for (const std::size_t at : joined) {
                ids.push_back(*rows[at].id);
            }
            const std::vector<Conversation> again = store->fetchConversationsOf(pairs, listed->category, ids);
            if (again.size() != ids.size()) {
                return false;
            }
            model.messages.mutate([&](ListedMessages& listedRows) {
                std::size_t next = 0;
                for (const std::size_t at : joined) {
                    listedRows[at] = again[next++].latest;
                }
            });
            model.conversationInfo.mutate([&](std::map<std::int64_t, Conversation>& conversations) {
                for (const Conversation& conversation : again) {
                    conversations.insert_or_assign(*conversation.latest.id, conversation);
                }
            });
        }
        // The list as a read of the raised limit gives it: the listed rows, then as many as fit, those
        // past one read's worth in later turns.
        const std::int64_t room = model.listLimit.get() - std::int64_t(model.messages->size());
        appendAfterLast(model, *listed, *store,
                        std::size_t(std::clamp<std::int64_t>(room, 0, AppModel::listReadAtOnce)));
    } catch (const std::exception&) {
        return false;
    }
    if (model.showsInboxTabs()) {
        refreshTabs(model, pairs, *store);
    }
    model.refreshListedCounts(*store);
    model.refreshHasOlderMail();
    model.loadLogos();
    model.fillListLater();
    return true;
}

} // namespace tolvex
