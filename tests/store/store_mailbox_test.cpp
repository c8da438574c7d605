/*
 * Checks how the store keeps folders, messages, flags and bodies of a mailbox in step with each
 * other. Each test fills a store through its public calls, changes or removes something, and
 * compares what the store returns with what the tables hold. Rows hidden by a queued change run
 * through many of the tests, because some operations must pass over them and others must still
 * reach them. Accounts and mailboxes that share names or UIDs show that an operation stays within
 * its own mailbox.
 */
#include "store_test_support.h"

#include "store/folder_not_found_error.h"

#include <SQLiteCpp/Exception.h>

namespace tolvex::test {
namespace {

class StoreMailbox : public StoreTest {
protected:
    // Dereferences the result at once, so the query has to give a row with a number in it.
    std::int64_t count(const std::string& sql) {
        return raw().read([&](SQLConnection& db) { return *db.fetchOne<std::int64_t>(sql); });
    }
    // Sets the mark directly, with no queued change behind it. It matches on the UID alone, across
    // accounts and mailboxes, so a test should use a UID that only the intended message has.
    void hide(std::int64_t uid) {
        raw().write([&](SQLConnection& db) {
            db.execute("UPDATE message SET hiddenByChange = 5 WHERE uid = ?", uid);
        });
    }
};

TEST_F(StoreMailbox, SavingKnownFoldersRefreshesOnlyRoleAndSelectable) {
    StoredFolder inbox{std::nullopt, "a", "INBOX", "inbox"};
    store().saveFolders(
        {inbox, {std::nullopt, "a", "Archive", std::nullopt, false}, {std::nullopt, "b", "INBOX", "inbox"}});
    // Gives the stored folder a full sync state, so that a later save which reset any of it would
    // show up in the comparison.
    StoredFolder synced = *store().fetchFolder("a", "INBOX");
    synced.uidValidity = 11;
    synced.uidNext = 500;
    synced.highestModSeq = 9000;
    synced.messageCount = 42;
    synced.lastSyncedAt = at(1700000000);
    synced.windowLow = 3;
    store().updateFolder(synced);

    // Carries no id and no sync state: the row is found by account and name, and the empty fields
    // must not overwrite the stored ones.
    store().saveFolders({{std::nullopt, "a", "INBOX", "all", false}});
    StoredFolder expected = synced;
    expected.role = "all";
    expected.selectable = false;
    EXPECT_EQ(store().fetchFolder("a", "INBOX"), expected);
    EXPECT_EQ(count("SELECT COUNT(*) FROM folder"), 3);
    const auto folders = store().fetchFolders("a");
    ASSERT_EQ(folders.size(), 2u);
    // Archive was saved after INBOX but is listed first.
    EXPECT_EQ(folders[0].name, "Archive");
    EXPECT_FALSE(folders[0].selectable);
    EXPECT_EQ(store().fetchFolder("a", "Nope"), std::nullopt);

    // An id without a row and no id at all are both refused; an update does not create the folder.
    StoredFolder missing = synced;
    missing.id = 999;
    EXPECT_THROW(store().updateFolder(missing), FolderNotFoundError);
    missing.id.reset();
    EXPECT_THROW(store().updateFolder(missing), FolderNotFoundError);

    store().setUIDValidity("a", "INBOX", 12);
    store().clearHighestModSeq("a", "INBOX");
    EXPECT_EQ(store().fetchFolder("a", "INBOX")->uidValidity, 12);
    EXPECT_EQ(store().fetchFolder("a", "INBOX")->highestModSeq, std::nullopt);
}

TEST_F(StoreMailbox, PruningRemovesUnlistedFoldersWithTheirMessages) {
    store().saveFolders({{std::nullopt, "a", "INBOX"},
                         {std::nullopt, "a", "Old"},
                         {std::nullopt, "a", "Gone"},
                         {std::nullopt, "b", "Old"}});
    store().saveMessages(
        {makeMessage("a", "Old", 1, "<1@x>", at(1)), makeMessage("a", "Gone", 2, "<2@x>", at(2)),
         makeMessage("a", "INBOX", 3, "<3@x>", at(3)), makeMessage("b", "Old", 4, "<4@x>", at(4))});
    // Hides the message in Old, so that pruning has to remove hidden rows as well for the count
    // below to come out at 1.
    hide(1);
    // With all three folders of the account listed there is nothing to remove. The same-named
    // folder of account b plays no part.
    EXPECT_TRUE(store().pruneFolders("a", {"INBOX", "Old", "Gone"}).empty());
    auto removed = store().pruneFolders("a", {"INBOX"});
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"Gone", "Old"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM message WHERE accountID = 'a'"), 1);
    EXPECT_EQ(store().fetchUIDs("b", "Old"), std::set<std::int64_t>{4});
    // An empty list means that no folder is to be kept, not that there is nothing to do.
    EXPECT_EQ(store().pruneFolders("a", {}), std::vector<std::string>{"INBOX"});
    EXPECT_EQ(count("SELECT COUNT(*) FROM message WHERE accountID = 'a'"), 0);
}

TEST_F(StoreMailbox, ResetEmptiesTheMailboxItsQueueAndDraftLinks) {
    StoredFolder folder{std::nullopt, "a", "INBOX", "inbox", true, 1, 10, 100, 7, at(5), 1};
    store().saveFolders({folder});
    store().saveMessages({makeMessage("a", "INBOX", 1, "<1@x>", at(1)),
                          makeMessage("a", "INBOX", 2, "<2@x>", at(2)),
                          makeMessage("a", "Sent", 3, "<3@x>", at(3))});
    hide(2);
    // The queued change is marked as being sent already, and the draft points to a server copy in
    // the mailbox. Neither may keep its tie to UIDs that lose their meaning with the reset.
    raw().write([](SQLConnection& db) {
        db.execute(
            "INSERT INTO pending_change (accountID, mailbox, kind, uidList, notBefore, createdAt, sending) "
            "VALUES ('a', 'INBOX', 'markSeen', '1', ?, ?, 1)",
            at(1), at(1));
        db.execute("INSERT INTO draft (accountID, payload, updatedAt, serverFolder, serverUID) VALUES ('a', "
                   "X'7B7D', ?, "
                   "'INBOX', 9)",
                   at(1));
    });
    store().resetMailbox("a", "INBOX");
    EXPECT_TRUE(store().fetchUIDs("a", "INBOX").empty());
    EXPECT_EQ(store().fetchUIDs("a", "Sent"), std::set<std::int64_t>{3});
    EXPECT_EQ(count("SELECT COUNT(*) FROM pending_change"), 0);
    // The draft itself survives with its payload; only its link to the server copy is cleared.
    EXPECT_EQ(count("SELECT COUNT(*) FROM draft WHERE payload = X'7B7D' AND serverFolder IS NULL AND "
                    "serverUID IS NULL"),
              1);
    const StoredFolder reset = *store().fetchFolder("a", "INBOX");
    EXPECT_EQ(reset.id, store().fetchFolders("a")[0].id);
    // Role and message count stay, while the fields that describe the sync position are emptied.
    EXPECT_EQ(reset.role, "inbox");
    EXPECT_EQ(reset.messageCount, 7);
    EXPECT_FALSE(reset.uidValidity || reset.uidNext || reset.highestModSeq || reset.lastSyncedAt ||
                 reset.windowLow);
}

TEST_F(StoreMailbox, FlagsCountOnlyRealChangesAndReachHiddenRows) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<1@x>", at(1)),
                          makeMessage("a", "INBOX", 2, "<2@x>", at(2)),
                          makeMessage("a", "INBOX", 3, "<3@x>", at(3))});
    hide(3);
    // The message is already unseen, unflagged and unanswered, so writing the same values counts
    // as no change.
    EXPECT_EQ(store().updateFlags("a", "INBOX", {{1, false, false, false}}), 0);
    // A UID without a row is passed over and not counted.
    EXPECT_EQ(store().updateFlags("a", "INBOX", {{99, true, true, true}}), 0);
    // Message 1 becomes seen and the hidden message 3 becomes flagged and answered, which makes
    // two changed rows.
    EXPECT_EQ(store().updateFlags("a", "INBOX", {{1, true, false, false}, {3, false, true, true}}), 2);
    EXPECT_EQ(store().updateFlags("a", "INBOX", {}), 0);
    EXPECT_TRUE(store().fetchMessageByUID("a", "INBOX", 1)->seen);
    const StoredMessage hidden = *store().fetchMessageByUID("a", "INBOX", 3);
    EXPECT_TRUE(hidden.flagged && hidden.answered);
    // Hidden rows stay out of lists and counts, not out of lookups by UID.
    EXPECT_EQ(store().countUnread("a", "INBOX"), 1);
    const auto listed = store().fetchMessages("a", "INBOX", 10);
    ASSERT_EQ(listed.size(), 2u);
    // Message 3 is the newest but hidden, so the list starts with message 2.
    EXPECT_EQ(listed[0].uid, 2);
    EXPECT_EQ(store().fetchUIDs("a", "INBOX"), (std::set<std::int64_t>{1, 2, 3}));
}

// The batched read by UID gives, for each UID asked, what the read of that UID alone gives.
TEST_F(StoreMailbox, ReadingManyUIDsAtOnceMatchesReadingEachAlone) {
    store().saveMessages(
        {makeMessage("a", "INBOX", 1, "<1@x>", at(1)), makeMessage("a", "INBOX", 2, "<2@x>", at(2)),
         makeMessage("a", "INBOX", 3, "<3@x>", at(3)), makeMessage("a", "Archive", 2, "<a2@x>", at(4)),
         makeMessage("a", "Archive", 4, "<a4@x>", at(5)), makeMessage("b", "INBOX", 5, "<b5@x>", at(6))});
    hide(3);
    std::vector<std::int64_t> many;
    for (std::int64_t uid = 1200; uid >= 1; --uid)
        many.push_back(uid);
    // The first request is unsorted and holds a duplicate, the hidden UID 3 and the unknown 99.
    // UID 5 exists only in account b. The empty request must give an empty map, and the last one
    // asks for 1200 UIDs in falling order.
    const std::vector<std::vector<std::int64_t>> asked = {{3, 4, 1, 1, 99, 2}, {5}, {}, many};
    for (const std::vector<std::int64_t>& uids : asked) {
        std::map<std::int64_t, StoredMessage> alone;
        for (const std::int64_t uid : uids) {
            if (std::optional<StoredMessage> message = store().fetchMessageByUID("a", "INBOX", uid))
                alone.insert_or_assign(uid, std::move(*message));
        }
        EXPECT_EQ(store().fetchMessagesByUID("a", "INBOX", uids), alone) << uids.size();
    }
    // Only 1, 2 and 3 are found: UID 4 belongs to Archive and UID 5 to another account, while the
    // hidden 3 still counts.
    EXPECT_EQ(store().fetchMessagesByUID("a", "INBOX", many).size(), 3u);
}

TEST_F(StoreMailbox, MessagesListNewestFirstWithUidBreakingTies) {
    store().saveMessages(
        {makeMessage("a", "INBOX", 1, "<1@x>", at(5)), makeMessage("a", "INBOX", 2, "<2@x>", at(5)),
         makeMessage("a", "INBOX", 3, "<3@x>", std::nullopt), makeMessage("a", "INBOX", 4, "<4@x>", at(9))});
    std::vector<std::int64_t> uids;
    for (const StoredMessage& m : store().fetchMessages("a", "INBOX", 3))
        uids.push_back(m.uid);
    // Message 4 is the newest. Messages 2 and 1 share a date, so the higher UID goes first.
    // Message 3 has no date, sorts last and falls outside the limit of three.
    EXPECT_EQ(uids, (std::vector<std::int64_t>{4, 2, 1}));
}

TEST_F(StoreMailbox, DeletingManyUIDsWorksInSlices) {
    std::vector<StoredMessage> batch;
    for (int uid = 1; uid <= 12000; ++uid)
        batch.push_back(makeMessage("a", "INBOX", uid, std::nullopt, at(uid)));
    store().saveMessages(batch);
    hide(5);
    EXPECT_EQ(store().deleteMessages("a", "INBOX", {}), 0);
    std::vector<std::int64_t> uids;
    // Leaves out every thousandth UID, so that survivors are spread over the whole range and a
    // slice that deleted too much would be noticed.
    for (int uid = 1; uid <= 12000; uid += 1)
        if (uid % 1000 != 0)
            uids.push_back(uid);
    for (int uid = 20001; uid <= 20100; ++uid)
        uids.push_back(uid); // no such rows
    // Of 12000 messages the 12 multiples of 1000 stay, which leaves 11988. The hidden message 5 is
    // among those deleted, and the 100 UIDs without rows add nothing.
    EXPECT_EQ(store().deleteMessages("a", "INBOX", uids), 11988);
    EXPECT_EQ(store().fetchUIDs("a", "INBOX").size(), 12u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_ref"), 0);
}

TEST_F(StoreMailbox, BodiesOverwriteInPlaceAndSetTheAttachmentMark) {
    store().saveMessages({makeMessage("a", "INBOX", 1, "<1@x>", at(1))});
    const std::int64_t id = *store().fetchMessageByUID("a", "INBOX", 1)->id;
    const StoredBody first(id, Bytes{1, 2, 3}, "plain", "<p>html</p>", 2, 3, {"a.pdf", "b.png"}, at(100),
                           "alpha words");
    store().saveBody(first);
    EXPECT_EQ(store().fetchBody(id), first);
    EXPECT_EQ(first.attachmentNames, "a.pdf\nb.png");
    // The mark on the message follows from the names saved with the body: two names set it, and
    // the empty list further down clears it.
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 1)->hasAttachment, true);

    // Empty in every optional part, so anything left over from the first body would show in the
    // comparison.
    const StoredBody second(id, Bytes{}, std::nullopt, std::nullopt, 0, 0, {}, at(200), "beta");
    store().saveBody(second);
    EXPECT_EQ(store().fetchBody(id), second);
    EXPECT_EQ(store().fetchMessageByUID("a", "INBOX", 1)->hasAttachment, false);
    EXPECT_EQ(count("SELECT COUNT(*) FROM message_body"), 1);
    // The full-text index has to drop the old words as well, or a search would find the message by
    // text it no longer has.
    EXPECT_EQ(count("SELECT COUNT(*) FROM body_ft WHERE body_ft MATCH 'alpha'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM body_ft WHERE body_ft MATCH 'beta'"), 1);
    EXPECT_EQ(store().fetchBody(id + 1), std::nullopt);

    // Deleting the message takes its body, its index entry and its references.
    store().saveMessages({makeMessage("a", "INBOX", 1, "<1@x>", at(1), "<p@x>")});
    EXPECT_EQ(store().deleteMessages("a", "INBOX", {1}), 1);
    for (const char* table : {"message_body", "body_ft", "message_ref"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    // A body cannot be stored for a message that is gone, whereas setting a snippet for it does
    // nothing.
    EXPECT_THROW(store().saveBody(second), SQLite::Exception);
    store().setSnippet(id, "no row, no error");
}

} // namespace
} // namespace tolvex::test
