/*
 * Covers how messages are sorted into categories and how unread mail is counted by them.
 * Categories come from the saved message, from the server's tabs for a range of uids, or from a
 * choice made for a sender, and the tests check which of these wins. Unread counts go by
 * conversation, not by message, and leave out hidden mail. The last test keeps one tally through a
 * chain of writes and compares it with a fresh count after each, so its steps depend on their
 * order.
 */
#include "store_test_support.h"

#include <functional>

namespace tolvex::test {
namespace {

using Tabs = std::map<MailCategory, std::set<std::int64_t>>;

StoredMessage filed(const std::string& accountID, const std::string& mailbox, std::int64_t uid,
                    const std::string& messageID, MailCategory category, bool seen = false,
                    std::optional<std::string> inReplyTo = std::nullopt) {
    // One minute per uid, so within a test a higher uid also means a newer message.
    StoredMessage message =
        makeMessage(accountID, mailbox, uid, messageID, at(uid * 60), std::move(inReplyTo));
    message.category = category;
    message.seen = seen;
    return message;
}

class StoreCategories : public StoreTest {
protected:
    MailCategory categoryOf(const std::string& mailbox, std::int64_t uid) {
        // Looks in account "a" only and needs the message to exist, as the result is not checked.
        // Hidden messages are found too, which the test of server tabs relies on.
        return store().fetchMessageByUID("a", mailbox, uid)->category;
    }
};

TEST_F(StoreCategories, UnreadCountsCountConversationsOfVisibleMail) {
    using enum MailCategory;
    store().saveMessages({
        filed("a", "INBOX", 1, "<t@x>", primary),
        filed("a", "INBOX", 2, "<t2@x>", primary, false, "<t@x>"), // same thread: counted once
        filed("a", "INBOX", 3, "<lone@x>", primary),               // thread id removed below
        filed("a", "INBOX", 4, "<read@x>", updates, true),
        filed("a", "INBOX", 5, "<hidden@x>", promos),
        filed("a", "INBOX", 6, "<u@x>", updates),
        filed("a", "Archive", 7, "<elsewhere@x>", social),
        filed("b", "INBOX", 8, "<t@x>", primary), // equal thread id in another account
        filed("b", "INBOX", 9, "<odd@x>", primary),
    });
    // Conditions on uid alone are enough because no uid is used twice in this test, not even
    // across accounts. The category 'Primary' with a capital letter is not a known value, so uid 9
    // drops out of the counts.
    raw().write([](SQLConnection& db) {
        db.execute("UPDATE message SET threadID = NULL WHERE uid = 3");
        db.execute("UPDATE message SET hiddenByChange = 1 WHERE uid = 5");
        db.execute("UPDATE message SET category = 'Primary' WHERE uid = 9");
    });

    const std::vector<MailboxPair> inboxes = {{"a", "INBOX"}, {"b", "INBOX"}};
    // The three in primary are the conversation of uids 1 and 2, uid 3 standing for itself without
    // a thread id, and uid 8, whose equal thread id belongs to another account. In updates only
    // uid 6 is unread. A category with nothing to count is missing from the map instead of being
    // 0.
    EXPECT_EQ(store().countUnreadByCategory(inboxes),
              (std::map<MailCategory, std::int64_t>{{primary, 3}, {updates, 1}}));
    EXPECT_EQ(store().countUnreadByCategory({{"a", "Archive"}}),
              (std::map<MailCategory, std::int64_t>{{social, 1}}));
    EXPECT_TRUE(store().countUnreadByCategory({}).empty());

    EXPECT_EQ(store().fetchNonEmptyCategories(inboxes), (std::set<MailCategory>{primary, updates}));
    EXPECT_EQ(store().fetchNonEmptyCategories({{"a", "Archive"}, {"a", "INBOX"}}),
              (std::set<MailCategory>{primary, updates, social}));
    EXPECT_TRUE(store().fetchNonEmptyCategories({}).empty());
}

TEST_F(StoreCategories, ServerTabsRefileTheRangeExceptChosenSenders) {
    using enum MailCategory;
    std::vector<StoredMessage> messages;
    for (std::int64_t uid = 1; uid <= 6; ++uid)
        messages.push_back(filed("a", "INBOX", uid, "<m" + std::to_string(uid) + "@x>", promos));
    // Mixed case here and lower case in the choice below: the address has to match regardless of
    // case.
    messages[4].fromAddress = "News@Example.ORG";
    messages.push_back(filed("a", "Other", 3, "<other@x>", promos));
    store().saveMessages(messages);
    store().setSenderCategory("news@example.org", forums);
    raw().write([](SQLConnection& db) { db.execute("UPDATE message SET hiddenByChange = 1 WHERE uid = 4"); });

    // uid 1 in two tabs takes the earlier category; 2 stays promos; 3 and hidden 4 are in no tab; 5's
    // sender chose forums; 6 lies outside the range.
    const Tabs tabs = {{promos, {1, 2}}, {updates, {1}}, {social, {6, 99}}};
    // The result is the number of messages whose category changed: uid 1 to updates, 3 and 4 to
    // primary. Uid 5 was already moved to forums by the sender's choice, and uid 2 was in promos
    // before.
    EXPECT_EQ(store().applyServerTabs("a", "INBOX", 1, 5, tabs), 3);
    const std::vector<MailCategory> expected = {updates, promos, primary, primary, forums, promos};
    for (std::int64_t uid = 1; uid <= 6; ++uid)
        EXPECT_EQ(categoryOf("INBOX", uid), expected[size_t(uid - 1)]) << uid;
    // The same uid in another mailbox is a different message and keeps its category.
    EXPECT_EQ(categoryOf("Other", 3), promos);

    // A second run finds everything in place and changes nothing.
    EXPECT_EQ(store().applyServerTabs("a", "INBOX", 1, 5, tabs), 0);
    // The range is reversed and so holds no uid. Were it taken as 1 to 6, the empty tabs would
    // send uid 6 to primary.
    EXPECT_EQ(store().applyServerTabs("a", "INBOX", 6, 1, {}), 0);
    EXPECT_EQ(categoryOf("INBOX", 6), promos);
}

TEST_F(StoreCategories, SenderCategoryIsKeptLowerCasedAndRefilesEveryMailbox) {
    using enum MailCategory;
    StoredMessage inbox = filed("a", "INBOX", 1, "<1@x>", primary);
    inbox.fromAddress = "Team@Shop.Example";
    StoredMessage archived = filed("b", "Archive", 2, "<2@x>", primary);
    archived.fromAddress = "team@shop.example";
    StoredMessage other = filed("a", "INBOX", 3, "<3@x>", primary);
    store().saveMessages({inbox, archived, other});
    // A hidden message is refiled as well, so that it has the right category should it become
    // visible again.
    raw().write([](SQLConnection& db) { db.execute("UPDATE message SET hiddenByChange = 1 WHERE uid = 2"); });

    store().setSenderCategory("TEAM@shop.Example", promos);
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 1)->category, promos);
    EXPECT_EQ(store().fetchMessageByUID("b", "Archive", 2)->category, promos);
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 3)->category, primary);
    const auto stored = raw().read([](SQLConnection& db) {
        // Joining the columns checks address and category at once, and the single expected entry
        // also shows that there is just one row.
        return db.fetchAll<std::string>("SELECT address || ' ' || category FROM sender_category");
    });
    EXPECT_EQ(stored, std::vector<std::string>{"team@shop.example promos"});
    EXPECT_EQ(store().fetchSenderCategory("Team@SHOP.example"), promos);

    // A later choice replaces the earlier one for the same address.
    store().setSenderCategory("team@shop.example", social);
    EXPECT_EQ(store().fetchSenderCategory("team@shop.example"), social);
    EXPECT_EQ(store().fetchSenderCategory("nobody@shop.example"), std::nullopt);
    // A category the code does not know, here because of its capital letter, reads as no choice at
    // all and does not throw.
    raw().write([](SQLConnection& db) { db.execute("UPDATE sender_category SET category = 'Social'"); });
    EXPECT_EQ(store().fetchSenderCategory("team@shop.example"), std::nullopt);
}

// A count given the tally of the one before counts what a fresh count counts, whatever was written in
// between: by this store, by another connection, or more than the journal of writes keeps.
TEST_F(StoreCategories, UnreadCountsFromAKeptTallyCountWhatAFreshCountCounts) {
    using enum MailCategory;
    store().saveMessages({filed("a", "INBOX", 1, "<t@x>", primary), filed("a", "INBOX", 2, "<u@x>", updates),
                          filed("b", "INBOX", 3, "<t@x>", primary),
                          filed("a", "Archive", 4, "<s@x>", social)});
    const std::vector<MailboxPair> inboxes = {{"a", "INBOX"}, {"b", "INBOX"}};
    UnreadTally tally;
    const auto compare = [&](const std::string& step) {
        // This call has to come first after the write: it brings the kept tally up to date, and
        // the check on its rows below relies on that.
        const std::map<MailCategory, std::int64_t> kept = store().countUnreadByCategory(inboxes, tally);
        EXPECT_EQ(kept, store().countUnreadByCategory(inboxes)) << step;
        // The tally's rows are the unread messages, whatever their category.
        EXPECT_EQ(std::int64_t(tally.rows.size()),
                  store().countUnread("a", "INBOX") + store().countUnread("b", "INBOX"))
            << step;
    };
    compare("first count");
    compare("nothing written");

    // Several steps play on one conversation. Uids 1 and 6 share it, so reading 1 leaves it
    // counted through 6, reading 6 removes it, and marking 1 unread brings it back. In account b,
    // uid 3 has the same Message-ID but counts separately throughout.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"a new conversation", [&] { store().saveMessages({filed("a", "INBOX", 5, "<n@x>", promos)}); }},
        {"a message joining a conversation",
         [&] { store().saveMessages({filed("a", "INBOX", 6, "<t2@x>", primary, false, "<t@x>")}); }},
        {"one of a conversation's two read",
         [&] {
             store().updateFlags("a", "INBOX", {{1, true, false, false}});
         }},
        {"the other read",
         [&] {
             store().updateFlags("a", "INBOX", {{6, true, false, false}});
         }},
        {"read mail unread again",
         [&] {
             store().updateFlags("a", "INBOX", {{1, false, false, false}});
         }},
        {"a read message arriving",
         [&] { store().saveMessages({filed("a", "INBOX", 7, "<r@x>", primary, true)}); }},
        {"a sender's mail filed elsewhere", [&] { store().setSenderCategory("sender@example.org", forums); }},
        {"server tabs",
         [&] {
             store().applyServerTabs("a", "INBOX", 1, 7, {{social, {2, 5}}});
         }},
        {"a message moved away",
         [&] {
             store().enqueueChange(
                 PendingChange("a", "INBOX", PendingChange::Kind::move, {2}, "Trash", at(0)));
         }},
        {"a message deleted", [&] { store().deleteMessages("b", "INBOX", {3}); }},
        {"mail outside the mailboxes",
         [&] { store().saveMessages({filed("a", "Archive", 8, "<o@x>", primary)}); }},
        {"another connection's write",
         [&] {
             // Written past the store, so the kept tally has to learn of it from the database. At
             // this point uid 7 exists only once; the catch-up starts at 100.
             raw().write([](SQLConnection& db) { db.execute("UPDATE message SET seen = 0 WHERE uid = 7"); });
         }},
        {"a catch-up",
         [&] {
             std::vector<StoredMessage> older;
             // The 4200 messages share 700 Message-IDs, six to each. As 700 divides by both 2 and
             // 5, the six with one id have the same category and the same read state. Every fifth
             // is read, which leaves 3360 unread.
             for (std::int64_t uid = 100; uid < 4300; ++uid)
                 older.push_back(filed("b", "INBOX", uid, "<c" + std::to_string(uid % 700) + "@x>",
                                       uid % 2 == 0 ? primary : updates, uid % 5 == 0));
             store().saveMessages(older);
         }},
        {"a message after the catch-up",
         [&] { store().saveMessages({filed("b", "INBOX", 9000, "<z@x>", social)}); }},
        // Few rows, but more writes than the journal keeps: the first of them is among those let go.
        {"a message read, then many writes of one other",
         [&] {
             store().updateFlags("b", "INBOX", {{9000, true, false, false}});
             std::vector<StoredMessage> again;
             // The copies all name the same uid, so many writes fall on few rows. Seen alternates
             // to make neighbouring copies differ, and the last one, with k = 4199, is unread.
             for (int k = 0; k < 4'200; ++k)
                 again.push_back(filed("a", "INBOX", 7, "<r@x>", primary, k % 2 == 0));
             store().saveMessages(again);
         }},
    };
    for (const auto& [step, write] : steps) {
        // Each write is checked before the next one, so a wrong count is reported under the step
        // that caused it.
        write();
        compare(step);
    }
}

} // namespace
} // namespace tolvex::test
