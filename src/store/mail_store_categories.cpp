/*
 * Counts unread conversations by category, applies categories from server tabs and per sender, and
 * lists the conversations that wait for a reply. The unread tally and the reply judgements are
 * state the caller holds between calls: they store a journal position and data version, so that
 * the next call redoes just what the rows written since have touched, or reads everything again
 * when the state no longer fits. The reply list runs followWrites first, then judges threads
 * through a filter, and at the end sweeps out judgements it did not use.
 */
#include "store/latest_row.h"
#include "store/mail_store.h"
#include "store/mailbox_filter.h"
#include "store/newest_thread_message.h"
#include "store/reply_dismissals.h"
#include "store/sql/database_queue.h"
#include "store/text/case_folding.h"
#include "store/text/lower_casing.h"
#include "store/text/mail_classifier.h"
#include "store/text_key.h"
#include "store/write_journal.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tolvex {

namespace {

// Bounds the list of newest conversations that followWrites or readNewest hands on. The needsReply
// filter then drops some of them, so fewer may be returned.
constexpr std::int64_t toReplyLimit = 500;

// Drops a thread's judgement and the rows it held.
void forgetThread(ToReplyJudgements& judgements,
                  std::unordered_map<std::string, ToReplyJudgements::Judgement>::iterator thread) {
    // A row may since have been claimed by another thread, so its entry is erased only while it
    // still names this one. If row 8 was judged with thread A and later with B, forgetting A must
    // leave 8 pointing to B.
    for (const std::int64_t row : thread->second.rows) {
        if (const auto held = judgements.threadOfRow.find(row);
            held != judgements.threadOfRow.end() && held->second == thread->first)
            judgements.threadOfRow.erase(held);
    }
    // Last, since the loop above reads the rows and the key out of this entry.
    judgements.threads.erase(thread);
}

void forgetThread(ToReplyJudgements& judgements, const std::string& key) {
    if (const auto thread = judgements.threads.find(key); thread != judgements.threads.end())
        forgetThread(judgements, thread);
}

} // namespace

std::map<MailCategory, std::int64_t>
MailStore::countUnreadByCategory(const std::vector<MailboxPair>& mailboxes) {
    if (mailboxes.empty())
        return {};
    const MailboxFilter filter(mailboxes);
    const std::vector<StoredValue>& arguments = filter.arguments;
    // Counts conversations, not messages: three unread messages of one thread in one category
    // count once, and a message without a thread counts by its own id. A thread with unread
    // messages in two categories counts in both. Categories with nothing unread are missing from
    // the map, not zero.
    const std::string sql =
        "SELECT category, COUNT(DISTINCT accountID || '|' || COALESCE(threadID, id)) AS n "
        "FROM message INDEXED BY message_unread_category\nWHERE " +
        filter.sql + " AND seen = 0 AND hiddenByChange IS NULL GROUP BY category";

    return dbQueue->read([&](SQLConnection& db) {
        std::map<MailCategory, std::int64_t> counts;
        SQLStatement statement = db.prepare(sql);
        statement.bindValues(arguments);
        while (statement.step()) {
            const SQLRow row = statement.row();
            if (const auto category = fromRaw<MailCategory>(row.get<std::string>("category")))
                counts[*category] = row.get<std::int64_t>("n");
        }
        return counts;
    });
}

// Counts like the overload above, but from the tally: rows maps an unread message to its
// conversation and category, and conversations holds the number of unread rows per conversation
// within a category. The two must change together, which add and remove see to.
std::map<MailCategory, std::int64_t>
MailStore::countUnreadByCategory(const std::vector<MailboxPair>& mailboxes, UnreadTally& tally) {
    // A catch-up writes many rows: reading every unread row again costs less than looking at them.
    constexpr std::size_t mostRowsFollowed = 500;
    // An empty tally is left behind if the list is empty or the read throws. It names no
    // mailboxes, so the next call with a list does not match it and reads all unread rows.
    UnreadTally earlier = std::exchange(tally, UnreadTally{});
    if (mailboxes.empty())
        return {};
    const MailboxFilter mailboxFilter(mailboxes);
    const std::vector<StoredValue>& arguments = mailboxFilter.arguments;
    const std::string filter = mailboxFilter.sql + " AND seen = 0 AND hiddenByChange IS NULL";

    return dbQueue->read([&](SQLConnection& db) {
        UnreadTally next;
        next.journal = journal->identity();
        next.position = journal->position();
        next.dataVersion = db.fetchOne<std::int64_t>("PRAGMA data_version").value_or(0);
        next.mailboxes = mailboxes;
        const auto add = [&](const SQLRow& row) {
            const std::int64_t id = row.get<std::int64_t>("id");
            const auto threadID = row.get<std::optional<std::string>>("threadID");
            // The same key that the SQL of the overload above builds, so that both forms tell
            // conversations apart alike.
            UnreadTally::Row counted{row.get<std::string>("accountID") + '|' +
                                         threadID.value_or(std::to_string(id)),
                                     fromRaw<MailCategory>(row.get<std::string>("category"))};
            // Has to come before the move below, which takes the conversation's name away. A row
            // with an unknown category is kept in rows but not counted.
            if (counted.category)
                ++next.conversations[*counted.category][counted.conversation];
            next.rows.insert_or_assign(id, std::move(counted));
        };
        // Undoes add with the category stored at the time, as the row may have changed or gone
        // since. With two unread rows in a conversation the first removal lowers 2 to 1 and it
        // still counts; the second reaches 0 and drops it. An emptied category goes too, so that
        // the result has no zero entries.
        const auto remove = [&](std::int64_t id) {
            const auto counted = next.rows.find(id);
            if (counted == next.rows.end())
                return;
            if (counted->second.category) {
                auto& ofCategory = next.conversations[*counted->second.category];
                if (--ofCategory[counted->second.conversation] == 0)
                    ofCategory.erase(counted->second.conversation);
                if (ofCategory.empty())
                    next.conversations.erase(*counted->second.category);
            }
            next.rows.erase(counted);
        };

        std::optional<WriteJournal::Written> written;
        // The mailboxes are compared in their order, so the same ones listed differently lead to a
        // full read.
        if (earlier.journal == next.journal && earlier.dataVersion == next.dataVersion &&
            earlier.mailboxes == mailboxes)
            written = journal->since(earlier.position);
        const std::string columns = "SELECT id, accountID, threadID, category FROM message ";
        if (written && written->messageRows.size() <= mostRowsFollowed) {
            next.rows = std::move(earlier.rows);
            next.conversations = std::move(earlier.conversations);
            // The written rows counted again, in one read.
            std::vector<StoredValue> values;
            // Written rows are taken out before the read puts them back; otherwise add would count
            // them a second time. A row that was seen, hidden, deleted or moved away no longer
            // passes the filter and stays out.
            for (const std::int64_t id : written->messageRows) {
                remove(id);
                values.push_back(StoredValue::of(id));
            }
            if (!values.empty()) {
                const std::string ids = placeholderList(values.size());
                // The ids come first in the statement, so their values must precede those of the
                // filter.
                values.insert(values.end(), arguments.begin(), arguments.end());
                SQLStatement some = db.prepare(columns + "WHERE id IN (" + ids + ") AND " + filter);
                some.bindValues(values);
                while (some.step())
                    add(some.row());
            }
        } else {
            SQLStatement all = db.prepare(columns + "INDEXED BY message_unread_category WHERE " + filter);
            all.bindValues(arguments);
            while (all.step())
                add(all.row());
        }

        // The number of conversation names is the count; the row numbers behind them serve remove.
        std::map<MailCategory, std::int64_t> counts;
        for (const auto& [category, conversations] : next.conversations)
            counts[category] = std::int64_t(conversations.size());
        tally = std::move(next);
        return counts;
    });
}

std::set<MailCategory> MailStore::fetchNonEmptyCategories(const std::vector<MailboxPair>& mailboxes) {
    if (mailboxes.empty())
        return {};
    return dbQueue->read([&](SQLConnection& db) {
        std::set<MailCategory> found;
        // EXISTS ends at the first matching row, and the one prepared statement is bound anew for
        // each question. Categories already found are skipped, and the search ends early once none
        // is left to look for.
        SQLStatement exists =
            db.prepare("SELECT EXISTS(SELECT 1 FROM message WHERE accountID = ? AND mailbox = ? AND "
                       "category = ? AND hiddenByChange IS NULL)");
        for (const MailboxPair& pair : mailboxes) {
            for (const MailCategory category : allMailCategories) {
                if (found.contains(category))
                    continue;
                if (exists.bind(pair.accountID, pair.mailbox, category).fetchOne<bool>().value_or(false))
                    found.insert(category);
            }
            if (found.size() == allMailCategories.size())
                break;
        }
        return found;
    });
}

// Gives messages with uids from lowestUID to highestUID, both included, the category of their tab
// and returns how many rows changed. A uid in no tab becomes primary, so tabs has to be complete
// for the range; uids in tabs but outside the range have no effect.
std::int64_t MailStore::applyServerTabs(const std::string& accountID, const std::string& mailbox,
                                        std::int64_t lowestUID, std::int64_t highestUID,
                                        const std::map<MailCategory, std::set<std::int64_t>>& tabs) {
    // Walking the categories backwards lets the earliest category of a uid listed twice win.
    std::unordered_map<std::int64_t, MailCategory> targets;
    for (auto category = allMailCategories.rbegin(); category != allMailCategories.rend(); ++category) {
        if (const auto tab = tabs.find(*category); tab != tabs.end()) {
            for (const std::int64_t uid : tab->second)
                targets[uid] = *category;
        }
    }

    return dbQueue->write([&](SQLConnection& db) {
        // Senders with a row in sender_category keep their messages' categories against the
        // server's tabs. Both sides are folded before they are compared, so case does not matter.
        std::unordered_set<std::string> overridden;
        for (const std::string& address : db.fetchAll<std::string>("SELECT address FROM sender_category"))
            overridden.insert(CaseFolding::fold(address));

        struct Row {
            std::int64_t id;
            std::int64_t uid;
            std::string category;
            std::string sender;
        };
        // Collected before the first update, so that no row is changed while the read is still
        // stepping over the same table.
        std::vector<Row> rows;
        SQLStatement read = db.prepare("SELECT id, uid, category, lower(fromAddress) AS sender FROM message\n"
                                       "WHERE accountID = ? AND mailbox = ? AND uid BETWEEN ? AND ?");
        read.bind(accountID, mailbox, lowestUID, highestUID);
        while (read.step()) {
            const SQLRow row = read.row();
            rows.push_back({row.get<std::int64_t>("id"), row.get<std::int64_t>("uid"),
                            row.get<std::string>("category"), row.get<std::string>("sender")});
        }

        SQLStatement update = db.prepare("UPDATE message SET category = ? WHERE id = ?");
        std::int64_t changed = 0;
        for (const Row& row : rows) {
            const auto target = targets.find(row.uid);
            const MailCategory category = target == targets.end() ? MailCategory::primary : target->second;
            if (row.category == toRaw(category) || overridden.contains(CaseFolding::fold(row.sender)))
                continue;
            update.bind(category, row.id).execute();
            ++changed;
        }
        return changed;
    });
}

void MailStore::setSenderCategory(const std::string& address, MailCategory category) {
    // fetchSenderCategory lowers its argument the same way before it looks the row up; the two
    // have to stay alike.
    const std::string lowered = LowerCasing::lower(address);
    dbQueue->write([&](SQLConnection& db) {
        db.execute("INSERT INTO sender_category (address, category, updatedAt) VALUES (?, ?, ?)\n"
                   "ON CONFLICT(address) DO UPDATE SET category = excluded.category, "
                   "updatedAt = excluded.updatedAt",
                   lowered, category, currentTimestamp());
        // Reaches the sender's messages in every account and mailbox, as the choice is stored
        // without an account.
        db.execute("UPDATE message SET category = ? WHERE lower(fromAddress) = ?", category, lowered);
    });
}

std::optional<MailCategory> MailStore::fetchSenderCategory(const std::string& address) {
    const std::string lowered = LowerCasing::lower(address);
    const std::optional<std::string> stored = dbQueue->read([&](SQLConnection& db) {
        return db.fetchOne<std::string>("SELECT category FROM sender_category WHERE address = ?", lowered);
    });
    if (!stored)
        return std::nullopt;
    // A stored name that fromRaw does not know gives nullopt too, so a caller cannot tell it from
    // a sender without a choice.
    return fromRaw<MailCategory>(*stored);
}

std::map<std::string, MailCategory> MailStore::fetchSenderCategories() {
    return dbQueue->read([&](SQLConnection& db) {
        std::map<std::string, MailCategory> chosen;
        SQLStatement statement = db.prepare("SELECT address, category FROM sender_category");
        while (statement.step()) {
            const SQLRow row = statement.row();
            if (const auto category = fromRaw<MailCategory>(row.get<std::string>("category")))
                chosen.emplace(row.get<std::string>("address"), *category);
        }
        return chosen;
    });
}

void MailStore::dismissReply(const std::string& accountID, const std::string& threadID,
                             std::int64_t lastMessageRowID) {
    // A later dismissal of the thread replaces the message it names. followWrites takes a write to
    // this table as a reason to judge everything anew.
    dbQueue->write([&](SQLConnection& db) {
        db.execute("INSERT INTO reply_dismissal (accountID, threadID, lastMessageRowID) VALUES (?, ?, ?)\n"
                   "ON CONFLICT(accountID, threadID) DO UPDATE SET lastMessageRowID = "
                   "excluded.lastMessageRowID",
                   accountID, threadID, lastMessageRowID);
    });
}

bool MailStore::isReplyDismissed(const std::string& accountID, const std::string& threadID,
                                 std::int64_t messageRowID) {
    return dbQueue->read([&](SQLConnection& db) {
        return ReplyDismissals(db).isDismissed(accountID, threadID, messageRowID);
    });
}

std::vector<Conversation> MailStore::fetchToReplyConversations(const std::vector<MailboxPair>& mailboxes,
                                                               const std::vector<std::string>& ownAddresses,
                                                               Timestamp windowStart) {
    // Starts with nothing held and lets the judgements go afterwards, so everything is read and
    // judged afresh.
    ToReplyJudgements judgements;
    return fetchToReplyConversations(mailboxes, ownAddresses, windowStart, judgements);
}

std::vector<Conversation> MailStore::fetchToReplyConversations(const std::vector<MailboxPair>& mailboxes,
                                                               const std::vector<std::string>& ownAddresses,
                                                               Timestamp windowStart,
                                                               ToReplyJudgements& judgements) {
    // If the read throws, the caller is left with empty judgements. They name no mailboxes, so
    // followWrites refuses them and the next call starts from a full read.
    ToReplyJudgements earlier = std::exchange(judgements, ToReplyJudgements{});
    if (mailboxes.empty())
        return {};
    std::unordered_set<std::string> own;
    for (const std::string& address : ownAddresses)
        own.insert(CaseFolding::fold(address));

    // One read for the whole list, and only the conversations listed are read whole: a transaction
    // and a full row for each candidate cost more than judging it.
    return dbQueue->read([&](SQLConnection& db) {
        ToReplyJudgements next;
        next.journal = journal->identity();
        next.position = journal->position();
        next.dataVersion = db.fetchOne<std::int64_t>("PRAGMA data_version").value_or(0);
        next.mailboxes = mailboxes;
        next.ownAddresses = ownAddresses;
        NewestThreadMessage newestThreadMessage(db);
        // This can change earlier: it loses the judgements of touched threads, or everything when
        // no list is returned. It therefore has to run before the threads are moved out of
        // earlier.
        std::optional<std::vector<LatestRow>> followed =
            followWrites(db, earlier, next, newestThreadMessage, toReplyLimit);
        next.newest =
            followed ? std::move(*followed) : readNewest(db, mailboxes, MailCategory::primary, toReplyLimit);
        // The judgements that still hold are taken over in place; those this read does not list go after it.
        next.reads = earlier.reads + 1;
        next.threads = std::move(earlier.threads);
        next.threadOfRow = std::move(earlier.threadOfRow);

        ReplyDismissals dismissals(db);
        // Points into next.threads. An unordered_map keeps its elements in place when it grows, so
        // a pointer holds until its thread is forgotten.
        std::unordered_map<std::int64_t, const Conversation*> known;
        std::string key;
        // Decides whether a listed conversation needs a reply and fills next.threads on the way.
        // windowStart is tested on each call and so is no part of the held state; a thread that
        // has fallen out of the window gets no mark and is swept below.
        const LatestFilter needsReply = [&](std::int64_t latestID, const std::string& accountID,
                                            const std::optional<std::string>& threadID,
                                            const std::optional<Timestamp>& date) {
            if (!date || *date < windowStart || !threadID)
                return false;
            // Has to equal what LatestRow::threadKey makes, because followWrites forgets threads
            // by that key.
            key.assign(accountID).append(1, '\x1f').append(*threadID);
            if (const auto kept = next.threads.find(key); kept != next.threads.end()) {
                // The latest row is the same and followWrites has dropped the threads with written
                // rows, so the judgement still holds, a negative one included.
                if (kept->second.latestID == latestID) {
                    // Marks the judgement as used by this read, which spares it from the sweep
                    // after the listing.
                    kept->second.read = next.reads;
                    if (kept->second.conversation)
                        known.emplace(latestID, &*kept->second.conversation);
                    return kept->second.needsReply;
                }
                // Erases the entry, so kept must not be used after this.
                forgetThread(next, kept);
            }
            ToReplyJudgements::Judgement judgement;
            judgement.latestID = latestID;
            judgement.read = next.reads;
            // The judgement rests on this message and not on the listed row, hence the dismissal
            // is checked against newest->id. The ids put in judgement.rows go into threadOfRow,
            // through which a later write to one of them finds the thread.
            const std::optional<NewestThreadMessage::Found> newest =
                newestThreadMessage.of(accountID, *threadID, &judgement.rows);
            // The tests stop at the first that fails, so newest is read only if there is one, and
            // the dismissal is looked up last, for threads that passed the rest.
            judgement.needsReply = newest && !own.contains(CaseFolding::fold(newest->fromAddress)) &&
                                   MailClassifier::needsReply(newest->subject, newest->snippet) &&
                                   !dismissals.isDismissed(accountID, *threadID, newest->id);
            const auto judged = next.threads.insert_or_assign(key, std::move(judgement)).first;
            // A row still held by another thread is handed to this one, which is why forgetThread
            // checks the holder.
            for (const std::int64_t row : judged->second.rows)
                next.threadOfRow.insert_or_assign(row, judged->first);
            return judged->second.needsReply;
        };
        // Hands out the conversation kept from an earlier read; null means that none is kept for
        // this row.
        const KnownConversation knownConversation = [&](std::int64_t latestID) -> const Conversation* {
            const auto found = known.find(latestID);
            return found == known.end() ? nullptr : found->second;
        };
        std::vector<Conversation> conversations =
            readListed(db, mailboxes, MailCategory::primary, next.newest, needsReply, knownConversation);

        // Keeps the conversations just read for the next call. Those already held by their
        // judgement are not copied again.
        for (const Conversation& conversation : conversations) {
            if (conversation.latest.threadID) {
                const auto judged =
                    next.threads.find(conversation.latest.accountID + '\x1f' + *conversation.latest.threadID);
                if (judged != next.threads.end() && !judged->second.conversation)
                    judged->second.conversation = conversation;
            }
        }
        // Judgements without this read's number were not asked for, such as those of threads that
        // left the list or lie before windowStart. The iterator steps on before the erase, which
        // invalidates iterators to the erased element alone.
        for (auto thread = next.threads.begin(); thread != next.threads.end();) {
            const auto judged = thread++;
            if (judged->second.read != next.reads)
                forgetThread(next, judged);
        }
        // Recorded so that the next followWrites can tell whether a write to folder changed them.
        // Accounts known before are looked up again here; those new among the judged threads are
        // added below.
        for (const auto& [account, folders] : earlier.excludedFolders)
            next.excludedFolders.emplace(account, newestThreadMessage.excludedFolders(account));
        for (const auto& [threadKey, judgement] : next.threads) {
            // The account is the part before the separator: a key made of acc1 and t9 gives acc1.
            const std::string_view account = std::string_view(threadKey).substr(0, threadKey.find('\x1f'));
            if (!next.excludedFolders.contains(account)) {
                const std::string name(account);
                next.excludedFolders.emplace(name, newestThreadMessage.excludedFolders(name));
            }
        }
        // Handed over last, when the list, the judgements and the position belong together.
        judgements = std::move(next);
        return conversations;
    });
}

// Brings earlier.newest up to date from the journal, or returns nullopt when a full read is
// needed. On success earlier has lost the judgements of touched threads; on nullopt it is empty,
// so what the caller moves on still holds. The touched conversations are found, taken out of the
// list, read again by their latest rows and merged back in.
std::optional<std::vector<LatestRow>> MailStore::followWrites(SQLConnection& db, ToReplyJudgements& earlier,
                                                              const ToReplyJudgements& now,
                                                              NewestThreadMessage& newestThreadMessage,
                                                              std::int64_t limit) {
    // A catch-up writes many rows: reading every thread again costs less than finding theirs.
    constexpr std::size_t mostRowsFollowed = 500;
    const auto forgetAll = [&] {
        earlier = ToReplyJudgements{};
        return std::nullopt;
    };
    if (earlier.journal != now.journal || earlier.dataVersion != now.dataVersion ||
        earlier.mailboxes != now.mailboxes || earlier.ownAddresses != now.ownAddresses)
        return forgetAll();
    const std::optional<WriteJournal::Written> written = journal->since(earlier.position);
    // The table name tells that a dismissal was written but not for which thread, so no single
    // judgement can be picked out. 500 written rows are still followed, 501 are not.
    if (!written || written->tables.contains("reply_dismissal") ||
        written->messageRows.size() > mostRowsFollowed)
        return forgetAll();
    // Other excluded folders can give a thread another newest message without a write to its rows.
    // If they are as before, the judgements stay.
    if (written->tables.contains("folder")) {
        for (const auto& [account, folders] : earlier.excludedFolders) {
            if (newestThreadMessage.excludedFolders(account) != folders)
                return forgetAll();
        }
    }

    // A written row changes the conversation it was in and the one it is in now.
    std::map<std::string, LatestRow> touched;
    std::vector<std::string> newestKeys;
    newestKeys.reserve(earlier.newest.size());
    // Finds a listed row by its id even if it has since been deleted or moved to another thread,
    // where the read below would no longer lead back to the old conversation.
    std::unordered_map<std::int64_t, std::size_t> newestAt;
    for (const LatestRow& latest : earlier.newest) {
        newestAt.emplace(latest.id, newestKeys.size());
        newestKeys.push_back(latest.threadKey());
    }
    std::vector<StoredValue> writtenRows;
    writtenRows.reserve(written->messageRows.size());
    for (const std::int64_t row : written->messageRows) {
        // A row that was judged but is not the listed latest drops the judgement here and nothing
        // more: by leaving the thread it cannot change the thread's place.
        if (const auto was = earlier.threadOfRow.find(row); was != earlier.threadOfRow.end())
            forgetThread(earlier, std::string(was->second));
        if (const auto was = newestAt.find(row); was != newestAt.end())
            touched.emplace(newestKeys[was->second], earlier.newest[was->second]);
        writtenRows.push_back(StoredValue::of(row));
    }
    // Read without a filter on hiddenByChange, category or mailbox, so that a row that has just
    // left the list still marks its conversation as touched.
    if (!writtenRows.empty()) {
        for (const LatestRow& found : db.fetchAllWithValues<LatestRow>(
                 "SELECT id, accountID, threadID, date, uid FROM message WHERE id IN (" +
                     placeholderList(writtenRows.size()) + ")",
                 writtenRows)) {
            const std::string key = found.threadKey();
            forgetThread(earlier, key);
            // Keeps an entry made above under the same key. Either row serves, as the reads below
            // use its thread and account, or its id where it has no thread.
            touched.emplace(key, found);
        }
    }

    // The touched conversations take their places again by their latest rows now; the others keep theirs.
    const MailboxFilter mailboxFilter(earlier.mailboxes);
    const std::string& pairFilter = mailboxFilter.sql;
    const std::vector<StoredValue>& pairArguments = mailboxFilter.arguments;
    const std::string columns = "SELECT id, accountID, threadID, date, uid FROM message ";
    const std::string listed = " AND hiddenByChange IS NULL AND category = 'primary' AND " + pairFilter;
    // Prepared at their first use.
    std::optional<SQLStatement> threadLatest;
    std::optional<SQLStatement> rowLatest;
    // The untouched conversations keep their order, which the binary search and the merge below
    // depend on.
    std::vector<LatestRow> kept;
    kept.reserve(earlier.newest.size());
    for (std::size_t index = 0; index < earlier.newest.size(); ++index) {
        if (!touched.contains(newestKeys[index]))
            kept.push_back(earlier.newest[index]);
    }
    const auto sameMoment = [](const LatestRow& left, const LatestRow& right) {
        return left.date == right.date && left.uid == right.uid;
    };
    std::vector<LatestRow> placed;
    // Rows of one moment are ordered by where the pages found them: left to a full read.
    const auto place = [&](const std::vector<LatestRow>& found) {
        // No listed row is left, so the conversation drops out of the list.
        if (found.empty())
            return true;
        // Two rows of one moment leave open which is the latest, so the caller gives up on
        // following.
        if (found.size() == 2 && sameMoment(found[0], found[1]))
            return false;
        placed.push_back(found[0]);
        return true;
    };
    // The touched threads' listed rows in one read, unless they are many more than the threads: each
    // thread's two latest, in the order of a read of the thread alone.
    std::map<std::string, std::vector<LatestRow>> threadRows;
    // Still true after the joint read if that ran to its end; otherwise threadRows may be
    // incomplete and is not used.
    bool readTogether = false;
    {
        std::vector<StoredValue> arguments;
        for (const auto& [key, row] : touched) {
            if (row.threadID) {
                arguments.push_back(StoredValue::of(TextKey::of(*row.threadID)));
                threadRows.emplace(key, std::vector<LatestRow>());
            }
        }
        arguments.insert(arguments.end(), pairArguments.begin(), pairArguments.end());
        // Three threads allow 112 rows. The 113th ends the joint read, and the threads are then
        // read one at a time.
        const std::size_t mostRows = 4 * threadRows.size() + 100;
        std::size_t rows = 0;
        readTogether = !threadRows.empty();
        std::optional<SQLStatement> together;
        if (readTogether) {
            together.emplace(db.prepare(columns + "INDEXED BY message_thread_key WHERE threadIDKey IN (" +
                                        placeholderList(threadRows.size()) + ")" + listed));
            together->bindValues(arguments);
        }
        while (readTogether && together->step()) {
            readTogether = ++rows <= mostRows;
            LatestRow row = LatestRow::decode(together->row());
            // The statement does not tie a thread to its account, so rows of a conversation that
            // was not touched can turn up, for instance the same threadID in another account. They
            // are passed over, though they count towards mostRows.
            const auto thread = threadRows.find(row.threadKey());
            if (thread == threadRows.end())
                continue;
            std::vector<LatestRow>& latest = thread->second;
            latest.push_back(std::move(row));
            // Two rows are enough for place: the latest, and the next one to show a tie. Dates 5,
            // 9 and 7 arriving in turn leave 5, then 9 and 5, then 9 and 7.
            std::sort(latest.begin(), latest.end(), LatestRow::newerFirst);
            if (latest.size() > 2)
                latest.pop_back();
        }
    }
    for (const auto& [key, row] : touched) {
        if (row.threadID && readTogether) {
            if (!place(threadRows.at(key)))
                return forgetAll();
            continue;
        }
        // Reached by rows without a thread, and by threads if the joint read was given up. The
        // values follow the placeholders: thread or row first, then the mailbox pairs.
        std::vector<StoredValue> arguments;
        if (row.threadID) {
            arguments.push_back(StoredValue::of(TextKey::of(*row.threadID)));
            arguments.push_back(StoredValue::of(row.accountID));
            arguments.push_back(StoredValue::of(*row.threadID));
        } else {
            arguments.push_back(StoredValue::of(row.id));
        }
        arguments.insert(arguments.end(), pairArguments.begin(), pairArguments.end());
        // LIMIT 2 and not 1, because place needs the second row to see a tie.
        if (row.threadID && !threadLatest)
            threadLatest.emplace(db.prepare(
                columns +
                "INDEXED BY message_thread_key WHERE threadIDKey = ? AND accountID = ? AND threadID = ?" +
                listed + " ORDER BY date DESC, uid DESC LIMIT 2"));
        // The test for NULL matters when a row has joined a thread since: its old entry then finds
        // nothing, and the row is placed by its thread alone.
        if (!row.threadID && !rowLatest)
            rowLatest.emplace(db.prepare(columns + "WHERE id = ? AND threadID IS NULL" + listed));
        SQLStatement& statement = row.threadID ? *threadLatest : *rowLatest;
        if (!place(statement.bindValues(arguments).fetchAll<LatestRow>()))
            return forgetAll();
    }
    // Sorting brings rows of one moment side by side, where the loop can see them, and readies the
    // list for the merge.
    std::sort(placed.begin(), placed.end(), LatestRow::newerFirst);
    for (std::size_t index = 0; index < placed.size(); ++index) {
        const LatestRow& row = placed[index];
        if (index > 0 && sameMoment(placed[index - 1], row))
            return forgetAll();
        // The row would go between two neighbours, so a tie with a kept row shows on one side or
        // the other.
        const auto place = std::lower_bound(kept.begin(), kept.end(), row, LatestRow::newerFirst);
        if ((place != kept.end() && sameMoment(*place, row)) ||
            (place != kept.begin() && sameMoment(*std::prev(place), row)))
            return forgetAll();
    }
    std::vector<LatestRow> newest;
    newest.reserve(kept.size() + placed.size());
    // Both lists are sorted and share no moment, so the order between them is settled; kept rows
    // stay in the order they had.
    std::merge(std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()),
               std::make_move_iterator(placed.begin()), std::make_move_iterator(placed.end()),
               std::back_inserter(newest), LatestRow::newerFirst);
    // A full list knew nothing past its last row: what fell behind that may have others before it.
    if (std::int64_t(earlier.newest.size()) >= limit) {
        const LatestRow& last = earlier.newest.back();
        // Counts the conversations not older than the old last row. If one of 500 drops out, 499
        // are known and an unlisted one may belong in the gap, so a full read follows. A list
        // shorter than the limit held all there was and skips this test.
        const auto known = std::count_if(newest.begin(), newest.end(), [&](const LatestRow& latest) {
            return !LatestRow::newerFirst(last, latest);
        });
        if (known < limit)
            return forgetAll();
    }
    // One new conversation on top of 500 makes 501, and the oldest falls off.
    if (std::int64_t(newest.size()) > limit)
        newest.resize(std::size_t(limit));
    return newest;
}

} // namespace tolvex
