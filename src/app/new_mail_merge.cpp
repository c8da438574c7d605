#include "app/new_mail_merge.h"

#include "app/app_model.h"
#include "store/mail_store.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace tolvex {
namespace {

// More new messages than this at once is a catch-up: the list is rebuilt whole.
constexpr std::size_t mergedAtMost = 50;

// What makes two rows one conversation of the list.
std::string conversationKey(const StoredMessage& message) {
    return message.accountID + '\x1f' +
           (message.threadID ? *message.threadID : "row:" + std::to_string(message.id.value_or(0)));
}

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

} // namespace

bool NewMailMerge::mergeAdded(AppModel& model, const std::string& account, const std::string& folder,
                              const std::vector<std::int64_t>& addedUIDs) {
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

    const std::vector<StoredMessage>& listed = model.messages.get();
    const std::map<std::int64_t, Conversation>& info = model.conversationInfo.get();
    std::set<std::string> listedKeys;
    for (const StoredMessage& row : listed) {
        if (!row.id || !info.contains(*row.id)) {
            return false;
        }
        listedKeys.insert(conversationKey(row));
    }

    // The newest conversations, as many as there are new messages: each new message that belongs in
    // this list must be the latest of one of them.
    std::vector<Conversation> newest;
    std::set<std::int64_t> newestRows;
    std::set<std::string> newestKeys;
    try {
        newest = store->fetchConversations(pairs, category, std::int64_t(addedUIDs.size()));
        for (const Conversation& conversation : newest) {
            if (!conversation.latest.id) {
                return false;
            }
            newestRows.insert(*conversation.latest.id);
            newestKeys.insert(conversationKey(conversation.latest));
        }
        for (const std::int64_t uid : addedUIDs) {
            const std::optional<StoredMessage> added = store->fetchMessageByUID(account, folder, uid);
            if (!added || !added->id) {
                return false;
            }
            if (category && added->category != *category) {
                // Not listed in this tab; it changes a listed conversation only by joining it.
                if (listedKeys.contains(conversationKey(*added))) {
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

    // Every other conversation is older than these: the rest of the list keeps its order.
    std::vector<Conversation> merged = std::move(newest);
    for (const StoredMessage& row : listed) {
        if (std::int64_t(merged.size()) >= model.listLimit.get()) {
            break;
        }
        if (!newestKeys.contains(conversationKey(row))) {
            merged.push_back(info.at(*row.id));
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
    std::vector<StoredMessage> rows;
    std::map<std::int64_t, Conversation> conversations;
    rows.reserve(merged.size());
    for (Conversation& conversation : merged) {
        rows.push_back(conversation.latest);
        const std::int64_t id = *conversation.latest.id;
        conversations.emplace(id, std::move(conversation));
    }
    model.messages = std::move(rows);
    model.conversationInfo = std::move(conversations);
    model.downloadedRows.mutate([&](std::set<std::int64_t>& kept) {
        std::erase_if(kept, [&](std::int64_t id) { return !model.conversationInfo->contains(id); });
        kept.insert(downloaded.begin(), downloaded.end());
    });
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
    const std::vector<StoredMessage>& listed = model.messages.get();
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
        model.messages.mutate([&](std::vector<StoredMessage>& rows) {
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
