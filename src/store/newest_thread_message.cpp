#include "store/newest_thread_message.h"

#include "store/mail_store.h"

#include <utility>
#include <vector>

namespace tolvex {

std::optional<StoredMessage> NewestThreadMessage::of(const StoredMessage& latest) {
    auto excluded = excludedByAccount.find(latest.accountID);
    if (excluded == excludedByAccount.end())
        excluded =
            excludedByAccount.emplace(latest.accountID, store.fetchExcludedMailboxes(latest.accountID)).first;
    std::vector<StoredMessage> thread =
        store.fetchThreadMessagesExcluding(latest.accountID, *latest.threadID, excluded->second);
    if (thread.empty())
        return std::nullopt;
    return std::move(thread.back());
}

} // namespace tolvex
