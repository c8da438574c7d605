#include "store/mail_store.h"
#include "store/newest_thread_message.h"
#include "store/reply_dismissals.h"
#include "store/sql/database_queue.h"
#include "store/text/case_folding.h"
#include "store/text/lower_casing.h"
#include "store/text/mail_classifier.h"

#include <unordered_map>
#include <unordered_set>

namespace tolvex {

std::map<MailCategory, std::int64_t>
MailStore::countUnreadByCategory(const std::vector<MailboxPair>& mailboxes) {
    if (mailboxes.empty())
        return {};
    std::string sql = "SELECT category, COUNT(DISTINCT accountID || '|' || COALESCE(threadID, id)) AS n "
                      "FROM message INDEXED BY message_unread_category\nWHERE (";
    std::vector<StoredValue> arguments;
    for (const MailboxPair& pair : mailboxes) {
        sql += arguments.empty() ? "" : " OR ";
        sql += "(accountID = ? AND mailbox = ?)";
        arguments.push_back(StoredValue::of(pair.accountID));
        arguments.push_back(StoredValue::of(pair.mailbox));
    }
    sql += ") AND seen = 0 AND hiddenByChange IS NULL GROUP BY category";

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

std::set<MailCategory> MailStore::fetchNonEmptyCategories(const std::vector<MailboxPair>& mailboxes) {
    if (mailboxes.empty())
        return {};
    return dbQueue->read([&](SQLConnection& db) {
        std::set<MailCategory> found;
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
        std::unordered_set<std::string> overridden;
        for (const std::string& address : db.fetchAll<std::string>("SELECT address FROM sender_category"))
            overridden.insert(CaseFolding::fold(address));

        struct Row {
            std::int64_t id;
            std::int64_t uid;
            std::string category;
            std::string sender;
        };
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
    const std::string lowered = LowerCasing::lower(address);
    dbQueue->write([&](SQLConnection& db) {
        db.execute("INSERT INTO sender_category (address, category, updatedAt) VALUES (?, ?, ?)\n"
                   "ON CONFLICT(address) DO UPDATE SET category = excluded.category, "
                   "updatedAt = excluded.updatedAt",
                   lowered, category, currentTimestamp());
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
    if (mailboxes.empty())
        return {};
    std::unordered_set<std::string> own;
    for (const std::string& address : ownAddresses)
        own.insert(CaseFolding::fold(address));

    // One read for the whole list, and only the conversations listed are read whole: a transaction
    // and a full row for each candidate cost more than judging it.
    return dbQueue->read([&](SQLConnection& db) {
        NewestThreadMessage newestThreadMessage(db);
        ReplyDismissals dismissals(db);
        const LatestFilter needsReply = [&](const std::string& accountID,
                                            const std::optional<std::string>& threadID,
                                            const std::optional<Timestamp>& date) {
            if (!date || *date < windowStart || !threadID)
                return false;
            const std::optional<NewestThreadMessage::Found> newest =
                newestThreadMessage.of(accountID, *threadID);
            if (!newest)
                return false;
            if (own.contains(CaseFolding::fold(newest->fromAddress)))
                return false;
            if (dismissals.isDismissed(accountID, *threadID, newest->id))
                return false;
            return MailClassifier::needsReply(newest->subject, newest->snippet);
        };
        return readConversations(db, mailboxes, MailCategory::primary, 500, needsReply);
    });
}

} // namespace tolvex
