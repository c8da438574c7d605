/*
 * Checks how the store joins messages into threads by Message-ID and reply headers, and what a
 * repeated or failing save leaves behind. Scenarios are saved in every arrival order and read back
 * as groups of labels, so the ids of the threads play no part there. Separate tests then fix those
 * ids, the reads by thread and the parsing of reference headers. The raw connection sets hidden
 * marks and plants a trigger that refuses an insert, while separate account names keep cases in
 * one database apart.
 */
#include "store_test_support.h"

#include <algorithm>
#include <map>
#include <set>

namespace tolvex::test {
namespace {

// A message of a scenario: a label, its Message-ID and its reply headers.
struct Arrival {
    // Used only to name the message in the expected groups; it is never stored, and must be unique
    // within a scenario.
    std::string label;
    std::optional<std::string> messageID;
    std::optional<std::string> inReplyTo;
    std::optional<std::string> references;
    // The default lets a row leave the mailbox out; the scenario with copies in several mailboxes
    // spells it out.
    std::string mailbox = "INBOX";
};

struct Scenario {
    std::string name;
    // The position in this list decides the uid, so reordering the rows changes uids but not the
    // expected threads.
    std::vector<Arrival> messages;
    // Expected threads as groups of labels.
    std::set<std::set<std::string>> threads;
};

// A shared reference is enough to join, even if no stored message has that id: B naming <p@x> in
// In-Reply-To meets C naming it in References. In the late parent scenario, P has the id X replies
// to and refers to the <q@x> that Y refers to, so it ties both together.
const std::vector<Scenario>& scenarios() {
    // In the broken texts, "<a@ x>" still counts as <a@x> because whitespace inside the brackets
    // is dropped, so B joins A. C's "<a@x" never closes, yields no reference and leaves C alone.
    static const std::vector<Scenario> all = {
        {"reply by In-Reply-To", {{"A", "<a@x>", {}, {}}, {"B", "<b@x>", "<a@x>", {}}}, {{"A", "B"}}},
        {"chain by References",
         {{"A", "<a@x>", {}, {}}, {"B", "<b@x>", {}, "<a@x>"}, {"C", "<c@x>", "<b@x>", "<a@x>\r\n <b@x>"}},
         {{"A", "B", "C"}}},
        {"siblings under a parent that is not stored",
         {{"B", "<b@x>", "<p@x>", {}}, {"C", "<c@x>", {}, "<p@x>"}, {"D", "<d@x>", {}, {}}},
         {{"B", "C"}, {"D"}}},
        {"same subject alone does not join; no ids fall back to own threads",
         {{"A", {}, {}, {}}, {"B", {}, {}, {}}, {"C", "<c@x>", {}, {}}},
         {{"A"}, {"B"}, {"C"}}},
        {"message linking two threads merges them",
         {{"A", "<a@x>", {}, {}},
          {"A2", "<a2@x>", "<a@x>", {}},
          {"B", "<b@x>", {}, {}},
          {"L", "<l@x>", {}, "<a2@x> <b@x>"}},
         {{"A", "A2", "B", "L"}}},
        {"missing parent arrives and joins both replies",
         {{"X", {}, "<p@x>", {}},
          {"Y", "<y@x>", {}, "<q@x>"},
          {"P", "<p@x>", {}, "<q@x>"},
          {"Z", "<z@x>", {}, {}}},
         {{"X", "Y", "P"}, {"Z"}}},
        {"copies of one Message-ID in two mailboxes",
         {{"A", "<a@x>", {}, {}, "INBOX"},
          {"A'", "<a@x>", {}, {}, "Archive"},
          {"B", "<b@x>", "<a@x>", {}, "Sent"}},
         {{"A", "A'", "B"}}},
        // The two Message-IDs share their index key (same start, same hash).
        {"texts that share an index key stay apart",
         {{"A", "<samestart-191436@x>", {}, {}},
          {"B", "<samestart-1243000@x>", {}, {}},
          {"D", "<d@x>", "<samestart-1243000@x>", {}},
          {"E", "<a@x>", {}, {}},
          {"L", "<l@x>", {}, "<a@x> <samestart-191436@x>"}},
         {{"A", "E", "L"}, {"B", "D"}}},
        {"broken and odd reference texts",
         {{"A", "<a@x>", {}, {}}, {"B", "<b@x>", "junk <a@ x> <unclosed", {}}, {"C", "<c@x>", "<a@x", {}}},
         {{"A", "B"}, {"C"}}},
    };
    return all;
}

// Collects labels under their thread id and then drops the id, leaving only who is with whom.
// Expects messages[i] to be stored under the uid firstUID + i in its own mailbox.
std::set<std::set<std::string>> threadsOf(MailStore& store, const std::string& accountID,
                                          const std::vector<Arrival>& messages, std::int64_t firstUID) {
    std::map<std::string, std::set<std::string>> byThread;
    for (size_t index = 0; index < messages.size(); ++index) {
        const auto stored =
            store.fetchMessageByUID(accountID, messages[index].mailbox, firstUID + std::int64_t(index));
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with
        // a result. The check is repeated below so that a missing message fails the test without
        // being dereferenced.
        EXPECT_TRUE(stored && stored->threadID);
        if (stored && stored->threadID)
            byThread[*stored->threadID].insert(messages[index].label);
    }
    std::set<std::set<std::string>> groups;
    for (auto& [thread, labels] : byThread)
        groups.insert(labels);
    return groups;
}

// The date follows the uid and not the moment of saving, so a message is identical in every
// arrival order and only the order varies.
StoredMessage messageOf(const std::string& accountID, const Arrival& arrival, std::int64_t uid) {
    return makeMessage(accountID, arrival.mailbox, uid, arrival.messageID, at(1000 + uid), arrival.inReplyTo,
                       arrival.references);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class StoreThreads : public StoreTest {};

// Every arrival order, one message per save and all in one batch, gives the same threads. Each order
// runs in an account of its own, since threads never span accounts.
TEST_F(StoreThreads, ScenariosGiveTheSameThreadsInEveryArrivalOrder) {
    int account = 0;
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        // next_permutation visits all orders only when it starts from the sorted one, hence the
        // ascending fill.
        std::vector<size_t> order(scenario.messages.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // The body runs before the first permutation so that the sorted order is tested too; the
        // loop ends when next_permutation wraps round to it. Five messages make 120 orders, each
        // with two accounts.
        do {
            // uid = position in the scenario + 1, whatever the arrival order.
            const std::string oneByOne = "single" + std::to_string(account);
            // The counter moves on only here, after both names have used the same number.
            const std::string batched = "batch" + std::to_string(account++);
            std::vector<StoredMessage> batch;
            for (const size_t index : order) {
                const Arrival& arrival = scenario.messages[index];
                // Saved alone, each message meets what earlier calls left in the database, so
                // threads must grow and merge across saves. The batch gets the same order in one
                // call.
                store().saveMessages({messageOf(oneByOne, arrival, std::int64_t(index) + 1)});
                batch.push_back(messageOf(batched, arrival, std::int64_t(index) + 1));
            }
            store().saveMessages(batch);
            EXPECT_EQ(threadsOf(store(), oneByOne, scenario.messages, 1), scenario.threads);
            EXPECT_EQ(threadsOf(store(), batched, scenario.messages, 1), scenario.threads);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST_F(StoreThreads, ThreadReadsTellApartThreadsWhoseIDsShareAnIndexKey) {
    // The first two ids are those of the index key scenario. Each starts its own thread, and uid 3
    // joins the first by its In-Reply-To.
    store().saveMessages({makeMessage("a", "INBOX", 1, "<samestart-191436@x>", at(1)),
                          makeMessage("a", "INBOX", 2, "<samestart-1243000@x>", at(2)),
                          makeMessage("a", "INBOX", 3, "<c@x>", at(3), "<samestart-191436@x>")});
    const auto uids = [&](const std::string& thread) {
        std::vector<std::int64_t> found;
        for (const StoredMessage& message : store().fetchThreadMessages("a", thread))
            found.push_back(message.uid);
        return found;
    };
    // A lookup that trusted the index key alone would return all three messages for either id; the
    // full text has to be compared as well.
    EXPECT_EQ(uids("<samestart-191436@x>"), (std::vector<std::int64_t>{1, 3}));
    EXPECT_EQ(uids("<samestart-1243000@x>"), (std::vector<std::int64_t>{2}));
    std::vector<std::pair<std::int64_t, std::int64_t>> listed;
    for (const Conversation& conversation : store().fetchConversations({{"a", "INBOX"}}, std::nullopt, 10))
        listed.emplace_back(conversation.latest.uid, conversation.count);
    // One entry for each thread, newest first, shown by its latest message: uid 3 stands for uids
    // 1 and 3, and uid 2 for itself.
    EXPECT_EQ(listed, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 2}, {2, 1}}));
}

// A new thread is named after the message that starts it: by its Message-ID, or by "row:" and its
// row id if it has none. Messages that join later take over that name, and when threads merge, the
// smaller text becomes the name for all their messages.
TEST_F(StoreThreads, ThreadIDsFollowTheMessageThreadedFirstAndTheSmallerTextOnMerge) {
    // Dereferences the result directly, so it may be asked only for messages already saved.
    const auto thread = [&](const std::string& account, std::int64_t uid) {
        return store().fetchMessageByUID(account, "INBOX", uid)->threadID;
    };
    // No Message-ID and no references: a row thread.
    store().saveMessages({makeMessage("a", "INBOX", 1, std::nullopt, at(1))});
    EXPECT_EQ(thread("a", 1), "row:" + std::to_string(*store().fetchMessageByUID("a", "INBOX", 1)->id));

    // Parent first: the parent's id; reply first: the reply's id.
    store().saveMessages({makeMessage("b", "INBOX", 1, "<m1@x>", at(1))});
    store().saveMessages({makeMessage("b", "INBOX", 2, "<m2@x>", at(2), "<m1@x>")});
    EXPECT_EQ(thread("b", 2), "<m1@x>");
    store().saveMessages({makeMessage("c", "INBOX", 2, "<m2@x>", at(2), "<m1@x>")});
    store().saveMessages({makeMessage("c", "INBOX", 1, "<m1@x>", at(1))});
    EXPECT_EQ(thread("c", 1), "<m2@x>");
    // In one batch, the first of the batch gives the id.
    store().saveMessages({makeMessage("d", "INBOX", 2, "<m2@x>", at(2), "<m1@x>"),
                          makeMessage("d", "INBOX", 1, "<m1@x>", at(1))});
    EXPECT_EQ(thread("d", 1), "<m2@x>");
    EXPECT_EQ(thread("d", 2), "<m2@x>");

    // A row thread meets a Message-ID thread: "<" sorts before "r".
    store().saveMessages({makeMessage("e", "INBOX", 1, std::nullopt, at(1), "<p@x>")});
    // A reference does not give a name: this message names <p@x> but has no Message-ID, so its
    // thread still starts with "row:".
    const std::string rowThread = *thread("e", 1);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(rowThread.rfind("row:", 0), 0u);
    store().saveMessages({makeMessage("e", "INBOX", 2, "<p@x>", at(2))});
    // The parent meets a single existing thread, so nothing merges and the row name stays,
    // although <p@x> would sort before it.
    EXPECT_EQ(thread("e", 2), rowThread);
    store().saveMessages({makeMessage("e", "INBOX", 3, "<z@x>", at(3))});
    // Refers to both threads and so merges them; uids 1 and 2 have to be renamed along with the
    // new message.
    store().saveMessages({makeMessage("e", "INBOX", 4, "<l@x>", at(4), std::nullopt, "<z@x> <p@x>")});
    for (const std::int64_t uid : {1, 2, 3, 4})
        EXPECT_EQ(thread("e", uid), "<z@x>") << uid;

    // The same Message-ID in two accounts: two threads.
    EXPECT_EQ(thread("b", 1), "<m1@x>");
    // Account b also holds <m1@x> and <m2@x>, yet this thread keeps the name it got from its own
    // first arrival.
    EXPECT_EQ(thread("c", 1), "<m2@x>");
}

TEST_F(StoreThreads, HiddenRowsStillLinkThreads) {
    // Neither message refers to the other, so they start as the threads <a@x> and <b@x>.
    store().saveMessages(
        {makeMessage("a", "INBOX", 1, "<a@x>", at(1)), makeMessage("a", "INBOX", 2, "<b@x>", at(2))});
    raw().write([](SQLConnection& db) { db.execute("UPDATE message SET hiddenByChange = 7 WHERE uid = 1"); });
    // Reaches the hidden message by In-Reply-To and the visible one by References. The two threads
    // can merge under the smaller <a@x> only if the hidden row takes part.
    store().saveMessages({makeMessage("a", "INBOX", 3, "<c@x>", at(3), "<a@x>", "<b@x>")});
    // The lookup by uid still returns the hidden row, which lets the test read its thread.
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 1)->threadID, "<a@x>");
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 2)->threadID, "<a@x>");
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 3)->threadID, "<a@x>");
}

TEST_F(StoreThreads, ResavingKeepsIdHiddenMarkAndDerivedValuesAndRebuildsReferences) {
    // <p@x> occurs three times across the two headers, to show that message_ref keeps each
    // reference of a message once.
    StoredMessage original = makeMessage("a", "INBOX", 1, "<m@x>", at(1), "<p@x>", "<p@x> <p@x> <q@x>");
    original.hasAttachment = true;
    original.senderVerified = false;
    store().saveMessages({original});
    const StoredMessage first = *store().fetchMessageByUID("a", "INBOX", 1);
    // Needs no WHERE clause, as the table holds this one message.
    raw().write([](SQLConnection& db) { db.execute("UPDATE message SET hiddenByChange = 3"); });
    const auto refs = [&] {
        return raw().read([](SQLConnection& db) {
            return db.fetchAll<std::string>("SELECT ref FROM message_ref ORDER BY ref");
        });
    };
    EXPECT_EQ(refs(), (std::vector<std::string>{"<p@x>", "<q@x>"}));

    // A re-sync that knows flags and headers but not the derived values.
    StoredMessage resynced = makeMessage("a", "INBOX", 1, "<m@x>", at(1), "<r@x>");
    // An empty snippet, like hasAttachment and senderVerified left unset here, means not known,
    // and the save must keep the stored value.
    resynced.snippet = "";
    resynced.seen = true;
    resynced.subject = "New subject";
    store().saveMessages({resynced});
    const StoredMessage second = *store().fetchMessageByUID("a", "INBOX", 1);
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.snippet, first.snippet);
    EXPECT_EQ(second.hasAttachment, true);
    EXPECT_EQ(second.senderVerified, false);
    EXPECT_TRUE(second.seen);
    EXPECT_EQ(second.subject, "New subject");
    // Headers are not treated as unknown: a missing References clears the stored one, and the
    // reference rows are rebuilt from the new In-Reply-To alone.
    EXPECT_EQ(second.references, std::nullopt);
    EXPECT_EQ(refs(), std::vector<std::string>{"<r@x>"});
    // The mark is read through the raw connection, and it must outlive the save because the row is
    // updated, not made anew.
    EXPECT_EQ(raw().read([](SQLConnection& db) {
        return db.fetchOne<std::int64_t>("SELECT hiddenByChange FROM message");
    }),
              3);

    // New derived values replace the stored ones.
    resynced.snippet = "fresh preview";
    // false is a known value and replaces true, unlike an unset one. senderVerified is still unset
    // in this save and therefore stays as stored.
    resynced.hasAttachment = false;
    store().saveMessages({resynced});
    const StoredMessage third = *store().fetchMessageByUID("a", "INBOX", 1);
    EXPECT_EQ(third.snippet, "fresh preview");
    EXPECT_EQ(third.hasAttachment, false);
    EXPECT_EQ(third.senderVerified, false);
}

TEST_F(StoreThreads, FailingBatchLeavesNothing) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<a@x>", at(1))});
    const StoredMessage broken = makeMessage("a", "INBOX", 3, "<c@x>", at(3));
    // An empty batch is allowed and changes nothing.
    EXPECT_NO_THROW(store().saveMessages({}));
    raw().write([](SQLConnection& db) {
        // Refuses uid 4 only, so uid 3, which comes first in the batch, gets past the trigger.
        db.executeScript("CREATE TRIGGER refuse BEFORE INSERT ON message WHEN new.uid = 4 BEGIN SELECT "
                         "RAISE(ABORT, 'refused'); END");
    });
    EXPECT_THROW(store().saveMessages({broken, makeMessage("a", "INBOX", 4, "<d@x>", at(4))}),
                 std::exception);
    // uid 3 is gone together with the refused uid 4, so a batch is saved as a whole or not at all,
    // while the earlier save of uid 1 stands.
    EXPECT_EQ(store().fetchUIDs("a", "INBOX"), std::set<std::int64_t>{1});
}

TEST(StoreThreadsReferences, ParsingFollowsTheAngleBrackets) {
    struct Case {
        std::optional<std::string> value;
        std::vector<std::string> expected;
    };
    // Text outside brackets is skipped, and a second "<" before the close starts over: "<a@x
    // <b@x>" gives only <b@x>. Whitespace inside brackets is dropped, including Unicode spaces
    // such as the em space in the last case, while other non-ASCII letters stay. Case, order and
    // duplicates are kept, so removing repeats is left to the save.
    const Case cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"<a@x>", {"<a@x>"}},
        {"<a@x>\r\n <b@x>", {"<a@x>", "<b@x>"}},
        {"<a @x>", {"<a@x>"}},
        {"<a@x <b@x>", {"<b@x>"}},
        {"<a@x", {}},
        {"> text <A@X> <a@x> <a@x>", {"<A@X>", "<a@x>", "<a@x>"}},
        {"<\xc3\xa9@x>\xc2\xa0<b\xe2\x80\x83@x>", {"<\xc3\xa9@x>", "<b@x>"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailStore::parseReferences(c.value), c.expected) << c.value.value_or("(none)");
}

} // namespace
} // namespace tolvex::test
