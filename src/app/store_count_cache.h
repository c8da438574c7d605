// The counts a list rebuild reads from the store, kept until the store's data changes, so that a
// rebuild over unchanged mail does not run them again. Failures are not kept: they reach the caller.
#pragma once

#include "store/flagged_tally.h"
#include "store/records/conversation.h"
#include "store/records/mail_category.h"
#include "store/records/mailbox_pair.h"
#include "store/records/timestamp.h"
#include "store/to_reply_judgements.h"
#include "store/unread_tally.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvex {

class MailStore;

class StoreCountCache {
public:
    // Counted again after a write from the rows it touched.
    std::map<MailCategory, std::int64_t> unreadByCategory(MailStore& store,
                                                          const std::vector<MailboxPair>& mailboxes);
    std::set<MailCategory> nonEmptyCategories(MailStore& store, const std::vector<MailboxPair>& mailboxes);
    std::int64_t unread(MailStore& store, const std::string& accountID, const std::string& mailbox);
    // Counted again after a write from the rows it touched.
    std::int64_t flagged(MailStore& store);
    // The To Reply conversations: the kept list of an earlier, earlier-starting window, less what fell
    // out of the window since. After a write, only the threads it touched are judged again.
    std::vector<Conversation> toReply(MailStore& store, const std::vector<MailboxPair>& mailboxes,
                                      const std::vector<std::string>& ownAddresses, Timestamp windowStart);

    // Counts every kept value again for the store's present data, so that the next rebuild asking the
    // same finds them: meant for a copy on a worker, right after a write. Keeps nothing when the store
    // changed during the recount or a count failed.
    void recount(MailStore& store);

private:
    struct ToReply {
        std::vector<MailboxPair> mailboxes;
        std::vector<std::string> ownAddresses;
        Timestamp windowStart;
        std::vector<Conversation> conversations;
    };

    // Empties the cache when the store or its data changed since the last call.
    void follow(MailStore& store);
    static std::string key(const std::vector<MailboxPair>& mailboxes);
    // The unread messages of the mailboxes, from their followed tally; keeps their counts by category.
    std::int64_t followedUnread(MailStore& store, const std::vector<MailboxPair>& mailboxes,
                                const std::string& name);

    const MailStore* store_ = nullptr;
    std::optional<std::pair<std::int64_t, std::int64_t>> stamp_;
    // Each value beside the mailboxes it was counted for, keyed by their joined names.
    template <class Value> using Kept = std::map<std::string, std::pair<std::vector<MailboxPair>, Value>>;

    Kept<std::map<MailCategory, std::int64_t>> unreadByCategory_;
    Kept<std::set<MailCategory>> nonEmptyCategories_;
    Kept<std::int64_t> unread_;
    std::optional<std::int64_t> flagged_;
    std::optional<ToReply> toReply_;
    // Outlive changes of the data: the store tells which of them still hold. Every copy of the cache
    // shares them, so that handing a copy to a worker copies none of their rows; used under the lock.
    struct Followed {
        std::mutex lock;
        ToReplyJudgements toReplyJudgements;
        std::map<std::string, UnreadTally> unreadTallies;
        FlaggedTally flaggedTally;
    };
    Followed& followed();

    std::shared_ptr<Followed> followed_;
};

} // namespace tolvex
