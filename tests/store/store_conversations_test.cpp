/*
 * Checks the store's conversation list and thread reads against known answers. The larger tests
 * call `fill`, which saves random mail through the store, hides some rows through the raw
 * connection and reads the whole table back into `rows_`. `modelConversations` then works out the
 * expected list from those rows, so `fill` has to run before it. The smaller tests save a few
 * hand-made messages and spell out their results.
 */
#include "store_test_support.h"

#include <algorithm>
#include <map>
#include <random>
#include <unordered_set>

namespace tolvex::test {
namespace {

struct Row {
    StoredMessage message;
    bool hidden = false;
};

// The conversation list computed from every row, the slow and obvious way.
std::vector<Conversation> modelConversations(const std::vector<Row>& rows,
                                             const std::vector<MailboxPair>& mailboxes,
                                             std::optional<MailCategory> category, std::int64_t limit) {
    // Both the mailbox and the category must fit. This test picks the messages that can head a
    // conversation and those whose unread and flagged marks count, but it does not limit the
    // message count.
    const auto listed = [&](const StoredMessage& m) {
        const bool inPairs = std::find(mailboxes.begin(), mailboxes.end(),
                                       MailboxPair{m.accountID, m.mailbox}) != mailboxes.end();
        return inPairs && (!category || m.category == *category);
    };
    std::vector<StoredMessage> candidates;
    for (const MailboxPair& pair : mailboxes)
        for (const Row& row : rows)
            if (!row.hidden && listed(row.message) && row.message.accountID == pair.accountID &&
                row.message.mailbox == pair.mailbox)
                candidates.push_back(row.message);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const StoredMessage& l, const StoredMessage& r) {
                         // Newest first, with the higher uid first on equal dates. An empty
                         // optional compares less than any date, so undated messages sink to the
                         // end.
                         return l.date != r.date ? l.date > r.date : l.uid > r.uid;
                     });
    std::vector<Conversation> result;
    std::set<std::pair<std::string, std::string>> seenThreads;
    for (const StoredMessage& m : candidates) {
        // A message without a thread ID is keyed by its row id and so forms a conversation of its
        // own. The id must be set, which holds for rows read back from the table.
        const std::string thread = m.threadID ? *m.threadID : "row:" + std::to_string(*m.id);
        // The first message met in a thread is its newest listed one and becomes `latest`; later
        // ones are skipped. The account is part of the key, so equal thread IDs in two accounts
        // stay two conversations.
        if (!seenThreads.insert({m.accountID, thread}).second)
            continue;
        Conversation c{m, 1, !m.seen, m.flagged};
        if (m.threadID) {
            std::set<std::string> distinct;
            bool unread = false;
            bool flagged = false;
            // Goes through all rows rather than the candidates, because the count takes in the
            // thread's messages in unselected mailboxes and other categories too.
            for (const Row& row : rows) {
                const StoredMessage& other = row.message;
                if (row.hidden || other.accountID != m.accountID || other.threadID != m.threadID)
                    continue;
                // Copies share a message ID and count once, while a message without one counts by
                // its row id. The prefixes keep the two kinds apart: message ID "12" gives "m12"
                // and row 12 gives "i12".
                distinct.insert(other.messageID ? "m" + *other.messageID : "i" + std::to_string(*other.id));
                if (listed(other)) {
                    unread = unread || !other.seen;
                    flagged = flagged || other.flagged;
                }
            }
            c.count = std::int64_t(distinct.size());
            c.hasUnread = unread;
            c.isFlagged = flagged;
        }
        result.push_back(c);
        // Tested after the push, so the model needs a limit of at least 1.
        if (std::int64_t(result.size()) == limit)
            break;
    }
    return result;
}

class StoreConversations : public StoreTest {
protected:
    // Random mail in four mailboxes of two accounts: hot threads, replies, copies, equal and missing
    // dates, three categories and hidden rows. uids are unique across mailboxes.
    void fill(unsigned seed, int count) {
        // The order of the draws below is part of the fixture: adding, dropping or moving one
        // changes all the mail that follows for the same seed.
        std::mt19937 random(seed);
        const std::vector<MailboxPair> all = {
            {"a", "INBOX"}, {"a", "Archive"}, {"a", "Sent"}, {"b", "INBOX"}};
        std::vector<StoredMessage> batch;
        std::vector<StoredMessage> earlier;
        for (int i = 0; i < count; ++i) {
            const MailboxPair& pair = all[std::uniform_int_distribution<size_t>(0, all.size() - 1)(random)];
            // One roll settles several traits at once. A roll of 33, for example, gives a dated
            // message with an ID that answers a hot message if the account has an earlier one, and
            // is unread (33 % 3 is 0) and flagged (33 % 11 is 0).
            const int roll = std::uniform_int_distribution<int>(0, 99)(random);
            std::optional<Timestamp> date;
            // Dates fall on few distinct values so that ties occur and the uid has to decide: 1900
            // messages share the steps 0 to 633.
            if (roll >= 3)
                date = at(std::uniform_int_distribution<std::int64_t>(0, count / 3)(random) * 60);
            std::optional<std::string> messageID = "<m" + std::to_string(i) + "@x>";
            std::optional<std::string> inReplyTo;
            if (roll < 8)
                messageID.reset();
            const auto sameAccount = [&](const StoredMessage& m) { return m.accountID == pair.accountID; };
            if (roll >= 10 && roll < 70 && std::any_of(earlier.begin(), earlier.end(), sameAccount)) {
                // Mostly replies to a few hot messages, sometimes to any earlier one.
                std::vector<StoredMessage> pool;
                std::copy_if(earlier.begin(), earlier.end(), std::back_inserter(pool), sameAccount);
                // The hot messages are the account's first four. The pool holds at least one
                // message thanks to the condition above; with none, `hot - 1` would wrap around to
                // a huge index.
                const size_t hot = std::min<size_t>(pool.size(), 4);
                const size_t pick = roll < 45
                                        ? std::uniform_int_distribution<size_t>(0, hot - 1)(random)
                                        : std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random);
                // A picked message without an ID cannot be referred to, so the new one then keeps
                // its own ID and has no parent.
                if (pool[pick].messageID) {
                    if (roll < 15)
                        messageID = pool[pick].messageID; // a copy of the same message
                    else
                        inReplyTo = pool[pick].messageID;
                }
            }
            StoredMessage message =
                makeMessage(pair.accountID, pair.mailbox, i + 1, messageID, date, inReplyTo);
            message.seen = roll % 3 != 0;
            message.flagged = roll % 11 == 0;
            message.category =
                std::array{MailCategory::primary, MailCategory::updates, MailCategory::promos}[size_t(i) % 3];
            batch.push_back(message);
            earlier.push_back(message);
            // Saving in parts means that a reply often arrives in a later save than the message it
            // answers.
            if (batch.size() == 100) {
                store().saveMessages(batch);
                batch.clear();
            }
        }
        // Saves what is left over. With 1900 or 900 messages the last full hundred has already
        // gone, so this passes an empty list.
        store().saveMessages(batch);
        // A burst of 250 newest messages in one inbox thread: the first pages then hold too few
        // conversations and must grow.
        batch.clear();
        // The dates start at count * 20, which is never below the latest random date of count / 3
        // * 60: 38000 against 37980 for 1900 messages. For 900 both are 18000, and the burst still
        // comes first through its higher uids.
        for (int i = 0; i < 250; ++i)
            batch.push_back(makeMessage("a", "INBOX", count + i + 1, "<burst" + std::to_string(i) + "@x>",
                                        at(std::int64_t(count) * 20 + i),
                                        i == 0 ? std::nullopt : std::optional<std::string>("<burst0@x>")));
        store().saveMessages(batch);
        // Hides the rows whose uid ends in 9, since 9 * 7 = 63 leaves 3; that is one in ten, the
        // burst included.
        raw().write([&](SQLConnection& db) {
            db.execute("UPDATE message SET hiddenByChange = 1 WHERE (uid * 7) % 10 = 3");
        });
        // Read back only after the hiding, so that the model sees the final marks along with the
        // row ids and thread IDs held in the table.
        rows_ = raw().read([](SQLConnection& db) {
            std::vector<Row> rows;
            SQLStatement all = db.prepare("SELECT * FROM message ORDER BY id");
            while (all.step())
                rows.push_back(
                    {StoredMessage::decode(all.row()), !all.row().value("hiddenByChange").isNull()});
            return rows;
        });
    }

    // The table's rows in id order as they stood at the end of `fill`; a later write does not show
    // up here.
    std::vector<Row> rows_;
};

TEST_F(StoreConversations, EveryLimitMatchesTheModel) {
    fill(20240601, 1900);
    const std::vector<MailboxPair> listed = {{"a", "INBOX"}, {"a", "Archive"}, {"b", "INBOX"}};
    const std::vector<Conversation> everything = modelConversations(rows_, listed, std::nullopt, 100000);
    // Also guards the comparison below, where `everything.begin() + limit` must not run past the
    // end.
    ASSERT_GT(everything.size(), 600u) << "the fixture should hold more conversations than the largest limit";
    for (std::int64_t limit = 1; limit <= 600; ++limit) {
        const std::vector<Conversation> actual = store().fetchConversations(listed, std::nullopt, limit);
        // A shorter limit must give a prefix of the full list, so the model runs once instead of
        // 600 times. With both ends given, `std::equal` returns false on unequal lengths and never
        // reads past a short result.
        ASSERT_TRUE(
            std::equal(actual.begin(), actual.end(), everything.begin(), everything.begin() + limit) &&
            std::int64_t(actual.size()) == limit)
            << "limit " << limit;
    }
}

// Older mail appends the conversations after the last listed one, a page at a time, down past the rows
// without a date: the pages together are the one read of everything.
TEST_F(StoreConversations, PagesAfterTheLastListedConversationMatchTheModel) {
    fill(20240601, 1900);
    const std::vector<MailboxPair> listed = {{"a", "INBOX"}, {"a", "Archive"}, {"b", "INBOX"}};
    const std::vector<Conversation> everything = modelConversations(rows_, listed, std::nullopt, 100000);
    ASSERT_FALSE(everything.back().latest.date.has_value()) << "the fixture should end in undated rows";
    for (const std::int64_t page : {7, 200}) {
        std::vector<Conversation> paged = store().fetchConversations(listed, std::nullopt, page);
        std::unordered_set<std::string> threads;
        // Ends at the first empty page. Each round records the keys of the new page before asking
        // for the next, because older messages of a listed thread also lie after the cursor and
        // would bring the thread up again.
        for (std::vector<Conversation> next = paged; !next.empty();) {
            for (const Conversation& conversation : next)
                threads.insert(MailStore::listedThreadKey(conversation.latest));
            // The cursor is the last conversation gathered so far, so each page has to be appended
            // to `paged` before the next request.
            next = store().fetchConversationsAfter(
                listed, std::nullopt, paged.back().latest,
                [&](const std::string& key) { return threads.contains(key); }, page);
            paged.insert(paged.end(), next.begin(), next.end());
        }
        EXPECT_EQ(paged, everything) << "pages of " << page;
    }
}

TEST_F(StoreConversations, CategoriesAndMailboxSubsetsMatchTheModel) {
    fill(7, 900);
    const std::vector<std::vector<MailboxPair>> selections = {
        {{"a", "INBOX"}}, {{"b", "INBOX"}, {"a", "INBOX"}}, {{"a", "Sent"}, {"a", "Archive"}}};
    for (const auto& listed : selections) {
        for (const std::optional<MailCategory> category :
             {std::optional<MailCategory>(), std::optional(MailCategory::updates),
              std::optional(MailCategory::social)}) {
            // The largest limit exceeds the 1150 messages stored (900 and the burst of 250), so it
            // asks for the complete list.
            for (const std::int64_t limit : {1, 5, 37, 150, 401, 5000}) {
                ASSERT_EQ(store().fetchConversations(listed, category, limit),
                          modelConversations(rows_, listed, category, limit))
                    << "limit " << limit << " category " << (category ? toRaw(*category) : "none");
            }
        }
    }
}

// The final check finds the saved message with the same mailbox and a positive limit, which shows
// that the empty results come from the arguments and not from an empty store.
TEST_F(StoreConversations, EmptySelectionsAndLimitsReturnNothing) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<a@x>", at(1))});
    EXPECT_TRUE(store().fetchConversations({}, std::nullopt, 10).empty());
    EXPECT_TRUE(store().fetchConversations({{"a", "INBOX"}}, std::nullopt, 0).empty());
    EXPECT_TRUE(store().fetchConversations({{"a", "INBOX"}}, std::nullopt, -3).empty());
    EXPECT_EQ(store().fetchConversations({{"a", "INBOX"}}, std::nullopt, 10).size(), 1u);
}

TEST_F(StoreConversations, ThreadMessagesInOrderWithoutCopiesOrHiddenRows) {
    StoredMessage root = makeMessage("a", "INBOX", 1, "<r@x>", at(10));
    StoredMessage copy = makeMessage("a", "Archive", 2, "<r@x>", at(10));
    StoredMessage reply = makeMessage("a", "Sent", 3, "<s@x>", at(20), "<r@x>");
    StoredMessage undated = makeMessage("a", "Drafts", 4, std::nullopt, std::nullopt, "<r@x>");
    StoredMessage trashed = makeMessage("a", "Trash", 5, "<t@x>", at(30), "<r@x>");
    StoredMessage hidden = makeMessage("a", "INBOX", 6, "<h@x>", at(40), "<r@x>");
    store().saveMessages({root, copy, reply, undated, trashed, hidden});
    raw().write([](SQLConnection& db) { db.execute("UPDATE message SET hiddenByChange = 9 WHERE uid = 6"); });
    store().saveFolders({{std::nullopt, "a", "INBOX", "inbox"},
                         {std::nullopt, "a", "Drafts", "drafts"},
                         {std::nullopt, "a", "Trash", "trash"},
                         {std::nullopt, "a", "Spam", "junk"},
                         {std::nullopt, "a", "Archive", std::nullopt}});
    const auto uids = [](const std::vector<StoredMessage>& messages) {
        std::vector<std::int64_t> result;
        for (const StoredMessage& m : messages)
            result.push_back(m.uid);
        return result;
    };
    // The undated draft (4) leads, then the rest by date. Of the two copies the inbox one (1)
    // stays and the archived one (2) goes; 6 is hidden.
    EXPECT_EQ(uids(store().fetchThreadMessages("a", "<r@x>")), (std::vector<std::int64_t>{4, 1, 3, 5}));
    // Within one mailbox the archived copy has no twin to give way to, so it is returned.
    EXPECT_EQ(uids(store().fetchThreadMessagesInMailbox("a", "<r@x>", "Archive")),
              std::vector<std::int64_t>{2});
    // The role decides, not the name: "Spam" is in the set through its junk role, and "Archive"
    // without a role stays out.
    EXPECT_EQ(store().fetchExcludedMailboxes("a"), (std::set<std::string>{"Drafts", "Spam", "Trash"}));
    // No set means the account's excluded mailboxes, which drops the draft and the trashed
    // message. An empty set, as in the next check, excludes nothing.
    EXPECT_EQ(uids(store().fetchThreadMessagesExcluding("a", "<r@x>", std::nullopt)),
              (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(uids(store().fetchThreadMessagesExcluding("a", "<r@x>", std::set<std::string>{})),
              uids(store().fetchThreadMessages("a", "<r@x>")));
    EXPECT_TRUE(store().fetchThreadMessages("b", "<r@x>").empty());

    // The inbox lists the thread once; its count covers every mailbox, copies once, hidden rows never.
    const auto inbox = store().fetchConversations({{"a", "INBOX"}}, std::nullopt, 10);
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].latest.uid, 1);
    // The four are the root with its copy, the reply, the undated draft and the trashed message.
    EXPECT_EQ(inbox[0].count, 4);
    EXPECT_TRUE(inbox[0].hasUnread);
}

} // namespace
} // namespace tolvex::test
