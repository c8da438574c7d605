/*
 * Builds the conversation list, one entry per thread, and reads the messages of single threads.
 * readNewest picks the newest row of each thread across the given mailboxes, and readListed turns
 * such rows into conversations with a message count and unread and flagged marks. Both work on the
 * connection of one read, so the rows picked by the first are still there for the second. Thread
 * lookups go through threadIDKey for the index and, where exact identity matters, compare the
 * thread id as well, since different ids may share a key.
 */
#include "store/latest_row.h"
#include "store/mail_store.h"
#include "store/mailbox_filter.h"
#include "store/sql/database_queue.h"
#include "store/sql/sql_connection.h"
#include "store/text_key.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tolvex {

namespace {

// Rows readNewest asks of each mailbox in its first round, at the least.
constexpr std::int64_t kMinimumPageSize = 200;
// Values bound to one statement of a list read by id or by key.
constexpr std::size_t kValuesPerRead = 500;

// Runs `prefix` + "?,?,…" + `suffix` over the values a slice at a time (with `trailing` bound after
// them), the statement of a full slice prepared once, and calls `each` with the statement at each row.
template <typename Each>
void forEachRowOf(SQLConnection& db, const std::string& prefix, const std::string& suffix,
                  const std::vector<StoredValue>& values, const std::vector<StoredValue>& trailing,
                  Each&& each) {
    std::optional<SQLStatement> fullSlice;
    // With 1200 values the slices are 500, 500 and 200: one statement serves the first two and a
    // second one the rest. Only the last slice can be short. Without values nothing is prepared
    // and each is not called.
    for (std::size_t start = 0; start < values.size(); start += kValuesPerRead) {
        const std::size_t count = std::min(kValuesPerRead, values.size() - start);
        std::optional<SQLStatement> shortSlice;
        if (count == kValuesPerRead && !fullSlice)
            fullSlice.emplace(db.prepare(prefix + placeholderList(count) + suffix));
        else if (count < kValuesPerRead)
            shortSlice.emplace(db.prepare(prefix + placeholderList(count) + suffix));
        SQLStatement& statement = shortSlice ? *shortSlice : *fullSlice;
        std::vector<StoredValue> arguments(values.begin() + std::ptrdiff_t(start),
                                           values.begin() + std::ptrdiff_t(start + count));
        // The trailing values are bound last for every slice, so their placeholders belong in the
        // suffix and the prefix may hold none.
        arguments.insert(arguments.end(), trailing.begin(), trailing.end());
        statement.bindValues(arguments);
        while (statement.step())
            each(statement);
    }
}

} // namespace

std::vector<Conversation> MailStore::fetchConversations(const std::vector<MailboxPair>& mailboxes,
                                                        std::optional<MailCategory> category,
                                                        std::int64_t limit) {
    return dbQueue->read(
        [&](SQLConnection& db) { return readConversations(db, mailboxes, category, limit); });
}

// Takes an open connection, so that it can share a read with other queries. The limit is applied
// before keep, so fewer than limit conversations may come back even when older ones exist.
std::vector<Conversation> MailStore::readConversations(SQLConnection& db,
                                                       const std::vector<MailboxPair>& mailboxes,
                                                       std::optional<MailCategory> category,
                                                       std::int64_t limit, const LatestFilter& keep,
                                                       const KnownConversation& known) {
    if (mailboxes.empty() || limit <= 0)
        return {};
    return readListed(db, mailboxes, category, readNewest(db, mailboxes, category, limit), keep, known);
}

// Reads a page of each mailbox, merges them newest first and keeps the first row of each thread. A
// page may end before a mailbox does, so the pages grow until the first limit rows can no longer
// be changed by rows not yet read.
std::vector<LatestRow> MailStore::readNewest(SQLConnection& db, const std::vector<MailboxPair>& mailboxes,
                                             std::optional<MailCategory> category, std::int64_t limit,
                                             const LatestRow* after, const ListedThread* isListed) {
    if (mailboxes.empty() || limit <= 0)
        return {};
    // After a row: those of its date or older (a missing date sorts last), the order decided below.
    // The rows without a date are read apart: the index's range of dates does not reach them.
    const auto pageOf = [&](const std::string& older) {
        // INDEXED BY makes preparing the statement fail if the index cannot serve it, instead of
        // letting SQLite fall back to another plan.
        return db.prepare(
            "SELECT id, accountID, threadID, date, uid FROM message INDEXED BY message_folder_date "
            "WHERE accountID = ? "
            "AND mailbox = ? AND hiddenByChange IS NULL\n" +
            std::string(category ? "AND category = ?" : "") + "\n" + older + "\nORDER BY date DESC LIMIT ?");
    };
    // Without a start row there is no condition, and descending order puts missing dates last.
    // After an undated row only undated rows can follow, so the second statement is needed only
    // after a dated one.
    SQLStatement page = pageOf(!after ? "" : after->date ? "AND date <= ?" : "AND date IS NULL");
    std::optional<SQLStatement> undated;
    if (after && after->date)
        undated.emplace(pageOf("AND date IS NULL"));
    // Rows of the same place in the order as `after` (in another mailbox) follow it unless listed.
    const auto follows = [&](const LatestRow& row) {
        // The date condition also lets in rows of the same date that stand before the start row;
        // the comparison here drops them.
        return !after || (!LatestRow::newerFirst(row, *after) && row.id != after->id &&
                          !(isListed && (*isListed)(row.threadKey())));
    };
    // Twice the limit leaves room for several messages of one thread. A limit of 50 starts with
    // 200 rows, one of 300 with 600.
    std::int64_t pageSize = std::max(kMinimumPageSize, 2 * limit);
    std::vector<LatestRow> kept;
    while (true) {
        // Boundary: the latest of the oldest rows of every full page (nullopt inside = no date).
        std::optional<std::optional<Timestamp>> boundary;
        std::vector<LatestRow> candidates;
        for (const MailboxPair& pair : mailboxes) {
            std::vector<StoredValue> arguments{StoredValue::of(pair.accountID),
                                               StoredValue::of(pair.mailbox)};
            if (category)
                arguments.push_back(StoredValue::of(*category));
            if (after && after->date)
                arguments.push_back(StoredValue::of(*after->date));
            arguments.push_back(StoredValue::of(pageSize));
            std::vector<LatestRow> rows = page.bindValues(arguments).fetchAll<LatestRow>();
            // The undated rows come after all dated ones, so they are read only when those do not
            // fill the page: 150 dated rows of 200 leave 50 to ask for.
            if (undated && std::int64_t(rows.size()) < pageSize) {
                // The last two values are the date and the page size. The undated statement has no
                // placeholder for the date, so that one is taken out.
                arguments.erase(arguments.end() - 2);
                arguments.back() = StoredValue::of(pageSize - std::int64_t(rows.size()));
                std::vector<LatestRow> more = undated->bindValues(arguments).fetchAll<LatestRow>();
                std::move(more.begin(), more.end(), std::back_inserter(rows));
            }
            // A short page holds all that the mailbox has left and sets no boundary. A full one
            // may be followed by rows as old as its last or older. If two full pages end at dates
            // 50 and 70, the boundary is 70, because the second mailbox may have more rows from
            // there on.
            if (std::int64_t(rows.size()) == pageSize) {
                const std::optional<Timestamp> oldest = rows.back().date;
                if (!boundary || oldest > *boundary)
                    boundary = oldest;
            }
            std::move(rows.begin(), rows.end(), std::back_inserter(candidates));
        }
        std::stable_sort(candidates.begin(), candidates.end(), LatestRow::newerFirst);
        kept.clear();
        std::unordered_set<std::string> seenThreads;
        for (LatestRow& candidate : candidates) {
            // A listed thread's older messages are part of its listed row.
            if (seenThreads.insert(candidate.threadKey()).second && follows(candidate))
                kept.push_back(std::move(candidate));
        }
        // Every mailbox was read to its end, so the result is final even if it holds fewer than
        // limit rows.
        if (!boundary)
            break;
        std::int64_t complete = 0;
        // Strictly newer, since an unread row may have the boundary's own date. With boundary 70
        // and kept dates 90, 80 and 70 two rows are certain, enough for a limit of 2 but not of 3.
        // A missing date compares as older than any date, so an undated boundary lets all dated
        // rows count.
        while (complete < std::int64_t(kept.size()) && kept[size_t(complete)].date > *boundary)
            ++complete;
        if (complete >= limit)
            break;
        // The next round starts over from the newest rows with the larger page, such as 800 after
        // 200, and replaces what was kept.
        pageSize *= 4;
    }
    if (std::int64_t(kept.size()) > limit)
        kept.resize(size_t(limit));
    return kept;
}

// Continues the list below its last row. That row needs an id, or the result is empty. isListed
// has to recognise the threads already shown: the newest message of such a thread can be newer
// than all rows read here, which leaves its older ones looking like a new conversation.
std::vector<Conversation>
MailStore::fetchConversationsAfter(const std::vector<MailboxPair>& mailboxes,
                                   std::optional<MailCategory> category, const StoredMessage& last,
                                   const ListedThread& isListed, std::int64_t limit) {
    if (!last.id)
        return {};
    const LatestRow after{*last.id, last.accountID, last.threadID, last.date, last.uid};
    return dbQueue->read([&](SQLConnection& db) -> std::vector<Conversation> {
        if (mailboxes.empty() || limit <= 0)
            return {};
        return readListed(db, mailboxes, category,
                          readNewest(db, mailboxes, category, limit, &after, &isListed), {}, {});
    });
}

// Rebuilds conversations from the ids of their latest rows, in the order given; an id that is gone
// or hidden is left out. The mailboxes and category do not filter these rows, they only decide
// which messages count for the unread and flagged marks.
std::vector<Conversation> MailStore::fetchConversationsOf(const std::vector<MailboxPair>& mailboxes,
                                                          std::optional<MailCategory> category,
                                                          const std::vector<std::int64_t>& latestIDs) {
    return dbQueue->read([&](SQLConnection& db) -> std::vector<Conversation> {
        if (mailboxes.empty() || latestIDs.empty())
            return {};
        SQLStatement row = db.prepare("SELECT id, accountID, threadID, date, uid FROM message WHERE id = ? "
                                      "AND hiddenByChange IS NULL");
        std::vector<LatestRow> latest;
        latest.reserve(latestIDs.size());
        for (const std::int64_t id : latestIDs) {
            if (std::optional<LatestRow> found = row.bind(id).fetchOne<LatestRow>())
                latest.push_back(std::move(*found));
        }
        return readListed(db, mailboxes, category, std::move(latest), {}, {});
    });
}

// Gives the key by which readNewest tells threads apart, so a caller can collect the keys of its
// listed rows and answer isListed from them.
std::string MailStore::listedThreadKey(const StoredMessage& latest) {
    return LatestRow{latest.id.value_or(0), latest.accountID, latest.threadID, latest.date, latest.uid}
        .threadKey();
}

// Applies keep, loads the full rows that known does not supply, finds out which threads may have
// more than one row, and then builds the conversations in the order of kept. An id may occur in
// kept only once, because its loaded row is moved into the conversation.
std::vector<Conversation> MailStore::readListed(SQLConnection& db, const std::vector<MailboxPair>& mailboxes,
                                                std::optional<MailCategory> category,
                                                std::vector<LatestRow> kept, const LatestFilter& keep,
                                                const KnownConversation& known) {
    if (mailboxes.empty())
        return {};
    const MailboxFilter mailboxFilter(mailboxes);
    std::string pairFilter = mailboxFilter.sql;
    std::vector<StoredValue> pairArguments = mailboxFilter.arguments;
    if (category) {
        pairFilter += " AND category = ?";
        pairArguments.push_back(StoredValue::of(*category));
    }

    {
        // An empty filter keeps every row.
        if (keep)
            std::erase_if(kept, [&](const LatestRow& candidate) {
                return !keep(candidate.id, candidate.accountID, candidate.threadID, candidate.date);
            });

        // The whole rows of those not known.
        std::vector<StoredValue> ids;
        ids.reserve(kept.size());
        for (const LatestRow& candidate : kept) {
            // known is asked again in the last loop and has to give the same answer there: a row
            // it supplied only here would have been neither loaded nor found, and so be left out.
            if (!known || !known(candidate.id))
                ids.push_back(StoredValue::of(candidate.id));
        }
        std::unordered_map<std::int64_t, StoredMessage> fullRows;
        fullRows.reserve(ids.size());
        forEachRowOf(db, "SELECT * FROM message WHERE id IN (", ")", ids, {}, [&](SQLStatement& statement) {
            StoredMessage message = StoredMessage::decode(statement.row());
            const std::int64_t id = *message.id;
            fullRows.emplace(id, std::move(message));
        });
        // A latest row the list shows whose thread key no other row has is its conversation alone: only
        // the others have their thread read.
        const auto shown = [&](const StoredMessage& row) {
            return (!category || row.category == *category) &&
                   std::any_of(mailboxes.begin(), mailboxes.end(), [&](const MailboxPair& pair) {
                       return pair.accountID == row.accountID && pair.mailbox == row.mailbox;
                   });
        };
        std::vector<StoredValue> threadKeys;
        for (const auto& [id, row] : fullRows) {
            if (row.threadID && shown(row))
                threadKeys.push_back(StoredValue::of(TextKey::of(*row.threadID)));
        }
        // This counts rows by key alone, including hidden ones and those of other accounts. A
        // shared key thus means only that the thread may have more messages, and the exact count
        // is left to the statement below.
        std::set<Bytes> sharedKeys;
        forEachRowOf(db,
                     "SELECT threadIDKey FROM message INDEXED BY message_thread_key WHERE threadIDKey IN (",
                     ") GROUP BY threadIDKey HAVING COUNT(*) > 1", threadKeys, {},
                     [&](SQLStatement& statement) { sharedKeys.insert(statement.row().get<Bytes>(0)); });
        // The thread's distinct messages, and whether one of those the list shows is unread or flagged.
        std::optional<SQLStatement> threadStatement;
        std::vector<Conversation> conversations;
        conversations.reserve(kept.size());
        for (const LatestRow& candidate : kept) {
            if (const Conversation* const conversation = known ? known(candidate.id) : nullptr) {
                conversations.push_back(*conversation);
                continue;
            }
            const auto message = fullRows.find(candidate.id);
            if (message == fullRows.end())
                continue; // cannot happen inside one read transaction
            // Starts as a conversation of this one message, which is already the final answer for
            // a row without a thread or with an unshared key.
            Conversation conversation{std::move(message->second), 1, false, false};
            const StoredMessage& latest = conversation.latest;
            conversation.hasUnread = !latest.seen;
            conversation.isFlagged = latest.flagged;
            // A latest row outside the listed mailboxes or category has its thread read in any
            // case, because its own marks must not count and its key was not looked up above.
            if (latest.threadID && (!shown(latest) || sharedKeys.contains(TextKey::of(*latest.threadID)))) {
                if (!threadStatement)
                    threadStatement.emplace(
                        db.prepare("SELECT COUNT(DISTINCT COALESCE(messageID, id)) AS count, "
                                   "COALESCE(MAX(CASE WHEN (" +
                                   pairFilter +
                                   ") THEN (CASE WHEN seen = 0 THEN 1 ELSE 0 END) END), 0) AS anyUnread, "
                                   "COALESCE(MAX(CASE WHEN (" +
                                   pairFilter +
                                   ") THEN flagged END), 0) AS anyFlagged\n"
                                   "FROM message INDEXED BY message_thread_key\n"
                                   "WHERE threadIDKey = ? AND accountID = ? AND threadID = ? AND "
                                   "hiddenByChange IS NULL"));
                // The filter stands in the statement twice, so its values are bound twice, ahead
                // of the three that select the thread.
                std::vector<StoredValue> arguments = pairArguments;
                arguments.insert(arguments.end(), pairArguments.begin(), pairArguments.end());
                arguments.push_back(StoredValue::of(TextKey::of(*latest.threadID)));
                arguments.push_back(StoredValue::of(latest.accountID));
                arguments.push_back(StoredValue::of(*latest.threadID));
                threadStatement->bindValues(arguments);
                if (threadStatement->step()) {
                    const SQLRow row = threadStatement->row();
                    conversation.count = row.get<std::optional<std::int64_t>>("count").value_or(1);
                    const auto anyUnread = row.get<std::optional<bool>>("anyUnread");
                    const auto anyFlagged = row.get<std::optional<bool>>("anyFlagged");
                    if (anyUnread && anyFlagged) {
                        conversation.hasUnread = *anyUnread;
                        conversation.isFlagged = *anyFlagged;
                    }
                }
                // Only one step is made, as the aggregate yields a single row, so the statement is
                // restarted before the next thread's values are bound.
                threadStatement->restart();
            }
            conversations.push_back(std::move(conversation));
        }
        return conversations;
    }
}

// Returns the thread oldest first, with undated messages in front. Of several rows with the same
// messageID the first in that order stays; rows without one are all kept.
std::vector<StoredMessage> MailStore::fetchThreadMessages(const std::string& accountID,
                                                          const std::string& threadID) {
    return dbQueue->read([&](SQLConnection& db) {
        std::vector<StoredMessage> rows =
            db.fetchAll<StoredMessage>("SELECT * FROM message WHERE threadIDKey = ? AND accountID = ? AND "
                                       "threadID = ? AND hiddenByChange IS NULL ORDER BY date, id",
                                       TextKey::of(threadID), accountID, threadID);
        std::vector<StoredMessage> unique;
        std::set<std::string> messageIDs;
        for (StoredMessage& row : rows) {
            if (!row.messageID || messageIDs.insert(*row.messageID).second)
                unique.push_back(std::move(row));
        }
        return unique;
    });
}

// Unlike fetchThreadMessages this returns every row, including several with one messageID.
std::vector<StoredMessage> MailStore::fetchThreadMessagesInMailbox(const std::string& accountID,
                                                                   const std::string& threadID,
                                                                   const std::string& mailbox) {
    return dbQueue->read([&](SQLConnection& db) {
        return db.fetchAll<StoredMessage>(
            "SELECT * FROM message INDEXED BY message_thread_key WHERE threadIDKey = ? AND accountID = ? "
            "AND threadID = ? AND mailbox = ? AND hiddenByChange IS NULL ORDER BY date",
            TextKey::of(threadID), accountID, threadID, mailbox);
    });
}

// Answers for many threads in one read. A thread without visible rows in the mailbox has no entry
// in the map, and the ids of a thread come in no set order.
std::map<std::string, std::vector<std::int64_t>>
MailStore::fetchThreadRowIDsInMailbox(const std::string& accountID, const std::set<std::string>& threadIDs,
                                      const std::string& mailbox) {
    std::vector<StoredValue> keys;
    for (const std::string& threadID : threadIDs)
        keys.push_back(StoredValue::of(TextKey::of(threadID)));
    return dbQueue->read([&](SQLConnection& db) {
        std::map<std::string, std::vector<std::int64_t>> rows;
        forEachRowOf(db,
                     "SELECT id, threadID FROM message INDEXED BY message_thread_key WHERE threadIDKey IN (",
                     ") AND accountID = ? AND mailbox = ? AND hiddenByChange IS NULL", keys,
                     {StoredValue::of(accountID), StoredValue::of(mailbox)}, [&](SQLStatement& statement) {
                         const SQLRow row = statement.row();
                         // Another thread whose id has the same key is not asked for.
                         std::string threadID = row.get<std::string>("threadID");
                         if (threadIDs.contains(threadID))
                             rows[std::move(threadID)].push_back(row.get<std::int64_t>("id"));
                     });
        return rows;
    });
}

// Folders are chosen by role, but their names are returned, because that is what a message's
// mailbox is compared with.
std::set<std::string> MailStore::fetchExcludedMailboxes(const std::string& accountID) {
    std::set<std::string> excluded;
    for (const StoredFolder& folder : fetchFolders(accountID)) {
        if (folder.role == "drafts" || folder.role == "trash" || folder.role == "junk")
            excluded.insert(folder.name);
    }
    return excluded;
}

std::vector<StoredMessage>
MailStore::fetchThreadMessagesExcluding(const std::string& accountID, const std::string& threadID,
                                        const std::optional<std::set<std::string>>& excluded) {
    // No value means the account's drafts, trash and junk folders; an empty set is a choice of its
    // own and excludes nothing.
    const std::set<std::string> names = excluded ? *excluded : fetchExcludedMailboxes(accountID);
    std::vector<StoredMessage> messages = fetchThreadMessages(accountID, threadID);
    std::erase_if(messages, [&](const StoredMessage& message) { return names.contains(message.mailbox); });
    return messages;
}

} // namespace tolvex
