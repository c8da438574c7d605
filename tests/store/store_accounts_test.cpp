/*
 * Exercises the store's queries that reach across mailboxes and accounts: latest messages, lookups
 * by row id, flagged mail, and the removal of a whole account. The fixture saves messages through
 * store() and uses raw() for direct SQL, both to set up states such as hidden rows and to look at
 * tables behind the store's back. Two tests compare states over time: one keeps a single tally
 * through a chain of writes and checks it against a fresh count, the other counts the rows of two
 * accounts before and after one of them is deleted.
 */
#include "store_test_support.h"

#include "store/records/stored_body.h"

#include <algorithm>
#include <functional>

namespace tolvex::test {
namespace {

class StoreAccounts : public StoreTest {
protected:
    // Saves one message and reads it back by uid, since the row id is only known once the row
    // exists. The Message-ID is built from account, mailbox and uid, so calls that differ in one
    // of them do not clash, while all messages of an account reply to the same root. With no
    // dateSeconds the message has no date.
    std::int64_t add(const std::string& accountID, const std::string& mailbox, std::int64_t uid,
                     std::optional<std::int64_t> dateSeconds, bool flagged = false,
                     const std::string& word = "common") {
        StoredMessage message =
            makeMessage(accountID, mailbox, uid, "<" + accountID + mailbox + std::to_string(uid) + "@x>",
                        dateSeconds ? std::optional(at(*dateSeconds)) : std::nullopt);
        message.subject = word + " subject";
        message.flagged = flagged;
        message.inReplyTo = "<root-" + accountID + "@x>";
        store().saveMessages({message});
        return *store().fetchMessageByUID(accountID, mailbox, uid)->id;
    }
    void addBody(std::int64_t id, const std::string& text) {
        store().saveBody(StoredBody(id, Bytes{1, 2}, text, std::nullopt, 0, 0, {"a.pdf"}, at(0), text));
    }
    // Sets the column directly, without queueing a change through the store. The row and its body
    // stay in place; only the queries that list or count visible messages should pass it over.
    void hide(std::int64_t id) {
        raw().write(
            [&](SQLConnection& db) { db.execute("UPDATE message SET hiddenByChange = 7 WHERE id = ?", id); });
    }
    // The result is dereferenced unchecked, so the SQL must yield a row. A SELECT COUNT(*) without
    // grouping does so even on an empty table.
    template <typename... Args> std::int64_t count(const std::string& sql, const Args&... args) {
        return raw().read([&](SQLConnection& db) { return *db.fetchOne<std::int64_t>(sql, args...); });
    }
    static std::vector<std::int64_t> uids(const std::vector<StoredMessage>& messages) {
        std::vector<std::int64_t> result;
        for (const StoredMessage& message : messages)
            result.push_back(message.uid);
        return result;
    }
};

TEST_F(StoreAccounts, LatestMessagesOfSeveralMailboxes) {
    add("a", "INBOX", 1, 100);
    add("a", "INBOX", 2, 300);
    add("b", "INBOX", 3, 300);
    add("b", "INBOX", 4, 200);
    hide(add("b", "INBOX", 5, 900));
    add("b", "Archive", 6, 1000);
    // No mailboxes means no messages, not all of them.
    EXPECT_TRUE(store().fetchLatestMessages({}, 10).empty());
    // The limit applies to the merged list, not to each mailbox. Uids 2 and 3 share the time 300
    // and the later one comes first, then 4 at 200; uid 1 at 100 is cut off. The hidden uid 5 and
    // the one in Archive are newer than these and would lead the list if they were let in.
    EXPECT_EQ(uids(store().fetchLatestMessages({{"a", "INBOX"}, {"b", "INBOX"}}, 3)),
              (std::vector<std::int64_t>{3, 2, 4}));
    // A mailbox named twice must not return its messages twice.
    EXPECT_EQ(uids(store().fetchLatestMessages({{"a", "INBOX"}, {"a", "INBOX"}}, 10)),
              (std::vector<std::int64_t>{2, 1}));
}

TEST_F(StoreAccounts, MessagesAndBodiesByID) {
    std::vector<std::int64_t> ids;
    for (std::int64_t uid = 1; uid <= 6; ++uid)
        ids.push_back(add("a", "INBOX", uid, uid * 10, uid % 2 == 0));
    hide(ids[1]);
    addBody(ids[1], "hidden body");
    addBody(ids[4], "shown body");

    // The hidden row and the unknown id 9999 are left out without an error. The result is sorted
    // first because this check makes no demand on the order.
    std::vector<std::int64_t> found = uids(store().fetchMessagesByID({ids[0], ids[1], ids[5], 9999}));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::int64_t>{1, 6}));
    EXPECT_TRUE(store().fetchMessagesByID({}).empty());

    // 1200 ids: three slices; only those with a body come back, hidden or not.
    std::vector<std::int64_t> many;
    // Multiples of 1000 are far above the few row ids in use here, so these fillers match no
    // message. The real ids are then put in near the start, in the middle and at the very end, so
    // that a slice skipped or cut short would be noticed. One of them appears twice, in different
    // slices.
    for (std::int64_t id = 1; id <= 1200; ++id)
        many.push_back(id * 1000);
    many[3] = ids[1];
    many[700] = ids[4];
    many[1199] = ids[1];
    EXPECT_EQ(store().fetchIDsWithBody(many), (std::set<std::int64_t>{ids[1], ids[4]}));
    EXPECT_TRUE(store().fetchIDsWithBody({}).empty());
    // Only ids[4] is both real and visible; ids[1] is hidden and stays out here, although its body
    // was reported above.
    EXPECT_EQ(store().fetchMessagesByID(many).size(), 1u);

    // Flagged: uids 2 (hidden), 4, 6 and one in another account's Trash.
    add("b", "Trash", 1, 35, true);
    // Newest first by date: 60, 40 and 35 seconds. The limit shortens the list but has no part in
    // the count of 3.
    EXPECT_EQ(uids(store().fetchFlaggedMessages(10)), (std::vector<std::int64_t>{6, 4, 1}));
    EXPECT_EQ(uids(store().fetchFlaggedMessages(1)), (std::vector<std::int64_t>{6}));
    EXPECT_EQ(store().countFlaggedMessages(), 3);
}

// A count given the tally of the one before counts what a fresh count counts, whatever was written in
// between: by this store, by another connection, or more than the journal of writes keeps.
TEST_F(StoreAccounts, FlaggedCountFromAKeptTallyCountsWhatAFreshCountCounts) {
    add("a", "INBOX", 1, 100, true);
    add("a", "INBOX", 2, 200);
    add("b", "Archive", 3, 300, true);
    // One tally lives through the whole test. A mistake made in one step therefore stays in it and
    // can show up in later steps too.
    FlaggedTally tally;
    // The first call works from the kept tally, the second from nothing; both must agree after
    // each write. The step's name tells which write broke them apart.
    const auto compare = [&](const std::string& step) {
        EXPECT_EQ(store().countFlaggedMessages(tally), store().countFlaggedMessages()) << step;
    };
    compare("first count");
    compare("nothing written");

    // The lambdas run later, one by one, and build on each other: uid 4 must have arrived before
    // it is moved away, and uid 2 must be flagged before it is hidden. Changing the order changes
    // what the steps test.
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"a flagged message arriving", [&] { add("a", "INBOX", 4, 400, true); }},
        {"an unflagged message arriving", [&] { add("a", "INBOX", 5, 500); }},
        {"a message flagged",
         [&] {
             store().updateFlags("a", "INBOX", {{2, false, true, false}});
         }},
        {"a message unflagged",
         [&] {
             store().updateFlags("a", "INBOX", {{1, false, false, false}});
         }},
        {"a flagged message moved away",
         [&] {
             store().enqueueChange(
                 PendingChange("a", "INBOX", PendingChange::Kind::move, {4}, "Trash", at(0)));
         }},
        {"a flagged message deleted", [&] { store().deleteMessages("b", "Archive", {3}); }},
        {"another connection's write", [&] { hide(*store().fetchMessageByUID("a", "INBOX", 2)->id); }},
        {"a catch-up",
         [&] {
             std::vector<StoredMessage> older;
             // These are 1200 messages in a single save, of which the multiples of 3 from 102 to
             // 1299 are flagged, 400 in all. Removing account b at the end takes them away again.
             for (std::int64_t uid = 100; uid < 1300; ++uid) {
                 StoredMessage message =
                     makeMessage("b", "INBOX", uid, "<c" + std::to_string(uid) + "@x>", at(uid));
                 message.flagged = uid % 3 == 0;
                 older.push_back(message);
             }
             store().saveMessages(older);
         }},
        {"a flagged message after the catch-up", [&] { add("b", "INBOX", 9000, 9000, true); }},
        {"an account removed", [&] { store().deleteAccountData("b"); }},
    };
    for (const auto& [step, write] : steps) {
        write();
        compare(step);
    }
}

TEST_F(StoreAccounts, RemovingAnAccountLeavesNoRowOfItAndKeepsTheOther) {
    // Both accounts get the same set of rows, so that a delete lacking its account condition would
    // also show up as a loss for "kept". The loop variable is a std::string because the list holds
    // plain literals, which could not be joined with +.
    for (const std::string account : {"gone", "kept"}) {
        const std::int64_t first = add(account, "INBOX", 1, 100, true, account + "subjectword");
        const std::int64_t second = add(account, "INBOX", 2, 200, false, "common");
        addBody(first, account + "bodyword shared");
        store().saveFolders({{std::nullopt, account, "INBOX", "inbox"}});
        raw().write([&](SQLConnection& db) {
            const std::string now = "2024-01-01 00:00:00.000";
            // The first message has a body and the second a request for one, so both tables that
            // hang on a message are filled.
            db.execute("INSERT INTO body_request (messageRowID, requestedAt) VALUES (?, ?)", second, now);
            db.execute("INSERT INTO signature (accountID, text) VALUES (?, ?)", account,
                       "Regards from " + account);
            db.execute("INSERT INTO pending_change (accountID, mailbox, kind, uidList, notBefore, createdAt) "
                       "VALUES (?, 'INBOX', 'flag', '1', ?, ?)",
                       account, now, now);
            db.execute("INSERT INTO outgoing (accountID, payload, state, notBefore, createdAt) "
                       "VALUES (?, x'00', 'queued', ?, ?)",
                       account, now, now);
            db.execute("INSERT INTO draft (accountID, payload, updatedAt) VALUES (?, x'00', ?)", account,
                       now);
            db.execute("INSERT INTO network_event (at, accountID, kind, host, encrypted, detail) "
                       "VALUES (?, ?, 'imap', 'localhost', 1, '')",
                       now, account);
            db.execute("INSERT INTO snooze (accountID, messageID, originalMailbox, until, createdAt) "
                       "VALUES (?, '<s@x>', 'INBOX', ?, ?)",
                       account, now, now);
            db.execute("INSERT INTO agent_action (at, client, tool, summary, accountID, changed) "
                       "VALUES (?, 'cli', 'search', '', ?, 0)",
                       now, account);
            db.execute(
                "INSERT INTO reply_dismissal (accountID, threadID, lastMessageRowID) VALUES (?, 't', ?)",
                account, first);
        });
    }
    raw().write([&](SQLConnection& db) {
        // A contact belongs to no account and must outlive the removal.
        db.execute(
            "INSERT INTO contact (address, uses, lastUsed) VALUES ('x@y', 1, '2024-01-01 00:00:00.000')");
    });

    // Every table with an account column, found from the schema itself, so that a new table is covered.
    const std::vector<std::string> accountTables = raw().read([](SQLConnection& db) {
        return db.fetchAll<std::string>("SELECT m.name FROM sqlite_schema m, pragma_table_info(m.name) c "
                                        "WHERE m.type = 'table' AND c.name = 'accountID' ORDER BY m.name");
    });
    // Stops the test if the query finds too few tables; with an empty list the comparisons below
    // would pass without checking anything.
    ASSERT_GE(accountTables.size(), 11u);
    const auto rowsOf = [&](const std::string& account) {
        std::vector<std::int64_t> counts;
        // Counts follow the order of accountTables, so an index means the same table in both
        // lists. The table name is quoted into the SQL because a name cannot be bound as a
        // parameter.
        for (const std::string& table : accountTables)
            counts.push_back(count(
                "SELECT COUNT(*) FROM " + SQLConnection::quoted(table) + " WHERE accountID = ?", account));
        return counts;
    };
    const std::vector<std::int64_t> keptBefore = rowsOf("kept");
    // A new table with an account column fails here until the loop above inserts a row into it.
    // Without that row its zero after the removal would prove nothing.
    for (size_t index = 0; index < accountTables.size(); ++index)
        EXPECT_GT(rowsOf("gone")[index], 0) << "fixture has no row in " << accountTables[index];
    const auto bodyRows = [&] {
        // Packs two totals into one number: tens for bodies, ones for requests. Two of each give
        // 22, and one of each after the removal gives 11. This can be read back only while there
        // are fewer than ten requests.
        return count("SELECT (SELECT COUNT(*) FROM message_body) * 10 + (SELECT COUNT(*) FROM body_request) "
                     "");
    };
    EXPECT_EQ(bodyRows(), 22);

    store().deleteAccountData("gone");
    // Removing an unknown account must neither throw nor touch the others.
    store().deleteAccountData("nobody");

    EXPECT_EQ(rowsOf("gone"), std::vector<std::int64_t>(accountTables.size(), 0));
    EXPECT_EQ(rowsOf("kept"), keptBefore);
    EXPECT_EQ(bodyRows(), 11);
    // The full-text indexes hold no term of the removed account's messages or bodies.
    const auto indexed = [&](const std::string& term) {
        // Creating the vocabulary tables needs write access, even though they are temporary. They
        // read the terms from the index itself, so a term left behind is seen even when its
        // message row has gone.
        return raw().write([&](SQLConnection& db) {
            db.executeScript(
                "CREATE VIRTUAL TABLE IF NOT EXISTS temp.message_terms USING fts5vocab(main, "
                "message_ft, 'row');"
                "CREATE VIRTUAL TABLE IF NOT EXISTS temp.body_terms USING fts5vocab(main, body_ft, "
                "'row');");
            // A 'row' vocabulary table has one row per distinct term, however often the term
            // occurs. The sum is thus 0 or 1 for each index, and "shared" gives 1 because the kept
            // body still holds it.
            return *db.fetchOne<std::int64_t>(
                "SELECT (SELECT COUNT(*) FROM temp.message_terms WHERE term = ?) + "
                "(SELECT COUNT(*) FROM temp.body_terms WHERE term = ?)",
                term, term);
        });
    };
    EXPECT_EQ(indexed("gonesubjectword"), 0);
    EXPECT_EQ(indexed("gonebodyword"), 0);
    EXPECT_EQ(indexed("keptsubjectword"), 1);
    EXPECT_EQ(indexed("keptbodyword"), 1);
    EXPECT_EQ(indexed("shared"), 1);
    EXPECT_TRUE(store().searchMessagesMatching("gonebodyword", std::nullopt, 10).empty());
    EXPECT_EQ(store().searchMessagesMatching("keptbodyword", std::nullopt, 10).size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM signature WHERE text = 'Regards from kept'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM contact"), 1);
}

} // namespace
} // namespace tolvex::test
