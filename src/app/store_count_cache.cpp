/*
 * Answers repeated count queries from memory until the store changes. Two layers work together:
 * the finished answers, which hold for one store at one change stamp, and the followed tallies,
 * which are handed back to the store at each count and survive when the answers are dropped. Every
 * lookup calls follow first, then returns a kept answer or asks the store and keeps the result.
 * recount repeats the queries kept so far in a separate cache and replaces this one at the end.
 * The tallies are shared between caches by pointer, so they are used under their own lock.
 */
#include "app/store_count_cache.h"

#include "store/mail_store.h"

namespace tolvex {

// Created on first need. A cache that is given another's `followed_` beforehand goes on with the
// same tallies.
StoreCountCache::Followed& StoreCountCache::followed() {
    if (!followed_) {
        followed_ = std::make_shared<Followed>();
    }
    return *followed_;
}

// Has to run before any kept answer is read. It drops all answers when the store object or its
// stamp differs from last time, but leaves `followed_` alone, so that the next counts can build on
// the tallies.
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
        // The length before each name keeps the joined text unambiguous: "ab" with "c" gives
        // "2:ab1:c", while "a" with "bc" gives "1:a2:bc". The order of the mailboxes counts, so
        // the same set in another order is a separate entry.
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
        return kept->second.second;
    }
    Followed& kept = followed();
    const std::lock_guard hold(kept.lock);
    // The mailboxes are kept beside the counts because recount needs them to repeat the query; the
    // key is never taken apart again. A name asked for the first time starts with an empty tally.
    return unreadByCategory_
        .emplace(name, std::pair(mailboxes, store.countUnreadByCategory(mailboxes, kept.unreadTallies[name])))
        .first->second.second;
}

std::set<MailCategory> StoreCountCache::nonEmptyCategories(MailStore& store,
                                                           const std::vector<MailboxPair>& mailboxes) {
    follow(store);
    const std::string name = key(mailboxes);
    if (const auto kept = nonEmptyCategories_.find(name); kept != nonEmptyCategories_.end()) {
        return kept->second.second;
    }
    // This query has no tally, so it needs no lock and is asked anew after every change of the
    // store.
    return nonEmptyCategories_.emplace(name, std::pair(mailboxes, store.fetchNonEmptyCategories(mailboxes)))
        .first->second.second;
}

std::int64_t StoreCountCache::unread(MailStore& store, const std::string& accountID,
                                     const std::string& mailbox) {
    follow(store);
    const std::vector<MailboxPair> mailboxes = {{accountID, mailbox}};
    const std::string name = key(mailboxes);
    if (const auto kept = unread_.find(name); kept != unread_.end()) {
        return kept->second.second;
    }
    return unread_.emplace(name, std::pair(mailboxes, followedUnread(store, mailboxes, name)))
        .first->second.second;
}

std::int64_t StoreCountCache::followedUnread(MailStore& store, const std::vector<MailboxPair>& mailboxes,
                                             const std::string& name) {
    // The tally holds every unseen visible row of the mailboxes: its size is their unread count.
    Followed& kept = followed();
    const std::lock_guard hold(kept.lock);
    UnreadTally& tally = kept.unreadTallies[name];
    const std::map<MailCategory, std::int64_t> byCategory = store.countUnreadByCategory(mailboxes, tally);
    // The count by category comes with the tally anyway, so it is kept too, and a later
    // unreadByCategory for this mailbox needs no query. An entry already there stays as it is.
    unreadByCategory_.emplace(name, std::pair(mailboxes, byCategory));
    return static_cast<std::int64_t>(tally.rows.size());
}

std::int64_t StoreCountCache::flagged(MailStore& store) {
    follow(store);
    // The optional tells "not counted yet" from a count of zero, so a zero is kept like any other
    // number.
    if (!flagged_) {
        Followed& kept = followed();
        const std::lock_guard hold(kept.lock);
        flagged_ = store.countFlaggedMessages(kept.flaggedTally);
    }
    return *flagged_;
}

std::vector<Conversation> StoreCountCache::toReply(MailStore& store,
                                                   const std::vector<MailboxPair>& mailboxes,
                                                   const std::vector<std::string>& ownAddresses,
                                                   Timestamp windowStart) {
    follow(store);
    // A kept list also serves a later window start, since it can be narrowed, but not an earlier
    // one, whose older conversations were never fetched. With a list kept from 100, a request for
    // 120 is filtered below and one for 90 goes to the store.
    if (!toReply_ || toReply_->mailboxes != mailboxes || toReply_->ownAddresses != ownAddresses ||
        windowStart < toReply_->windowStart) {
        Followed& kept = followed();
        const std::lock_guard hold(kept.lock);
        toReply_ = ToReply{
            mailboxes, ownAddresses, windowStart,
            store.fetchToReplyConversations(mailboxes, ownAddresses, windowStart, kept.toReplyJudgements)};
        return toReply_->conversations;
    }
    // The store leaves out conversations whose latest message is older than the window start.
    std::vector<Conversation> inWindow;
    for (const Conversation& conversation : toReply_->conversations) {
        // The start itself is inside the window. A conversation whose latest message has no date
        // is left out.
        if (conversation.latest.date && *conversation.latest.date >= windowStart) {
            inWindow.push_back(conversation);
        }
    }
    return inWindow;
}

// Repeats every query kept so far, so that later lookups find fresh answers. The kept answers
// aren't altered while the new ones are gathered; the final move replaces them all together.
void StoreCountCache::recount(MailStore& store) {
    if (store_ != &store) {
        // Nothing kept was counted for this store; what the store follows tells for itself whether it
        // still holds, so a cache emptied by a change during its last recount follows on from it.
        StoreCountCache empty;
        empty.followed_ = followed_;
        *this = std::move(empty);
        return;
    }
    // Called before `followed_` is copied, because it creates the object when there is none; the
    // new cache and `shared` then mean the same tallies.
    Followed& shared = followed();
    StoreCountCache fresh;
    fresh.followed_ = followed_;
    try {
        // Read before the first query, so that a change during the counting shows up in the
        // comparison at the end.
        const std::pair<std::int64_t, std::int64_t> before = store.changeStamp();
        fresh.store_ = &store;
        fresh.stamp_ = before;
        for (const auto& [name, kept] : unreadByCategory_) {
            fresh.unreadByCategory_.emplace(
                name,
                std::pair(kept.first, [&] {
                    // The lock is held for one query at a time, so another cache sharing the
                    // tallies can get its turn between two of them.
                    const std::lock_guard hold(shared.lock);
                    return store.countUnreadByCategory(kept.first, shared.unreadTallies[name]);
                }()));
        }
        for (const auto& [name, kept] : nonEmptyCategories_) {
            fresh.nonEmptyCategories_.emplace(
                name, std::pair(kept.first, store.fetchNonEmptyCategories(kept.first)));
        }
        for (const auto& [name, kept] : unread_) {
            // No lock is taken here, because followedUnread takes the same one itself.
            fresh.unread_.emplace(name, std::pair(kept.first, fresh.followedUnread(store, kept.first, name)));
        }
        if (flagged_) {
            const std::lock_guard hold(shared.lock);
            fresh.flagged_ = store.countFlaggedMessages(shared.flaggedTally);
        }
        if (toReply_) {
            const std::lock_guard hold(shared.lock);
            // Uses the window start of the kept list, so a later lookup with the same or a later
            // start can still be served from it.
            fresh.toReply_ =
                ToReply{toReply_->mailboxes, toReply_->ownAddresses, toReply_->windowStart,
                        store.fetchToReplyConversations(toReply_->mailboxes, toReply_->ownAddresses,
                                                        toReply_->windowStart, shared.toReplyJudgements)};
        }
        // If the store changed meanwhile, the answers may mix two states, so all are thrown away
        // and the next lookup counts again.
        if (store.changeStamp() != before) {
            fresh = StoreCountCache();
        }
    } catch (const std::exception&) {
        // A failed query isn't reported to the caller. It costs only the kept answers, and the
        // next lookup asks the store directly, where an exception does reach its caller.
        fresh = StoreCountCache();
    }
    // What the store follows holds whatever became of this recount.
    fresh.followed_ = followed_;
    *this = std::move(fresh);
}

} // namespace tolvex
