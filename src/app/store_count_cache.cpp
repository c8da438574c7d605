#include "app/store_count_cache.h"

#include "store/mail_store.h"

namespace tolvex {

void StoreCountCache::follow(MailStore& store) {
    const std::pair<std::int64_t, std::int64_t> stamp = store.changeStamp();
    if (store_ == &store && stamp_ == stamp) {
        return;
    }
    store_ = &store;
    stamp_ = stamp;
    unreadByCategory_.clear();
    nonEmptyCategories_.clear();
    unread_.clear();
    flagged_.reset();
    toReply_.reset();
}

std::string StoreCountCache::key(const std::vector<MailboxPair>& mailboxes) {
    std::string text;
    for (const MailboxPair& pair : mailboxes) {
        text += std::to_string(pair.accountID.size()) + ':' + pair.accountID +
                std::to_string(pair.mailbox.size()) + ':' + pair.mailbox;
    }
    return text;
}

std::map<MailCategory, std::int64_t>
StoreCountCache::unreadByCategory(MailStore& store, const std::vector<MailboxPair>& mailboxes) {
    follow(store);
    const std::string name = key(mailboxes);
    if (const auto kept = unreadByCategory_.find(name); kept != unreadByCategory_.end()) {
        return kept->second;
    }
    return unreadByCategory_.emplace(name, store.countUnreadByCategory(mailboxes)).first->second;
}

std::set<MailCategory> StoreCountCache::nonEmptyCategories(MailStore& store,
                                                           const std::vector<MailboxPair>& mailboxes) {
    follow(store);
    const std::string name = key(mailboxes);
    if (const auto kept = nonEmptyCategories_.find(name); kept != nonEmptyCategories_.end()) {
        return kept->second;
    }
    return nonEmptyCategories_.emplace(name, store.fetchNonEmptyCategories(mailboxes)).first->second;
}

std::int64_t StoreCountCache::unread(MailStore& store, const std::string& accountID,
                                     const std::string& mailbox) {
    follow(store);
    const std::string name = key({{accountID, mailbox}});
    if (const auto kept = unread_.find(name); kept != unread_.end()) {
        return kept->second;
    }
    return unread_.emplace(name, store.countUnread(accountID, mailbox)).first->second;
}

std::int64_t StoreCountCache::flagged(MailStore& store) {
    follow(store);
    if (!flagged_) {
        flagged_ = store.countFlaggedMessages();
    }
    return *flagged_;
}

std::vector<Conversation> StoreCountCache::toReply(MailStore& store,
                                                   const std::vector<MailboxPair>& mailboxes,
                                                   const std::vector<std::string>& ownAddresses,
                                                   Timestamp windowStart) {
    follow(store);
    if (!toReply_ || toReply_->mailboxes != mailboxes || toReply_->ownAddresses != ownAddresses ||
        windowStart < toReply_->windowStart) {
        toReply_ = ToReply{mailboxes, ownAddresses, windowStart,
                           store.fetchToReplyConversations(mailboxes, ownAddresses, windowStart)};
        return toReply_->conversations;
    }
    // The store leaves out conversations whose latest message is older than the window start.
    std::vector<Conversation> inWindow;
    for (const Conversation& conversation : toReply_->conversations) {
        if (conversation.latest.date && *conversation.latest.date >= windowStart) {
            inWindow.push_back(conversation);
        }
    }
    return inWindow;
}

} // namespace tolvex
