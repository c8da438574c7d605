/*
 * Checks how searchServer turns a typed query into stored messages. The text part of the query is
 * searched in one server folder after another, headers of hits the store lacks are fetched and
 * saved, local filters are applied, and the IDs of local rows come back newest first. The helpers
 * put folders on both sides but messages only on the fake server, so a row found in the store
 * afterwards was put there by the search. The fake's call log shows which folders were asked and
 * what was fetched.
 */
#include "sync/syncer_test_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tolvex::test {
namespace {

class ServerSearchTest : public SyncerFixture<> {
protected:
    // A folder on the server and in the store, with the server's UIDVALIDITY stored.
    void addFolder(const std::string& name, const char* role, std::uint32_t uidValidity = 1) {
        // Both sides start with the same UIDVALIDITY, so a search sees no renumbering unless a
        // test changes the server's value.
        fake().addFolder({name, std::nullopt, true}, uidValidity);
        storeSyncedFolder(name, std::string(role), uidValidity);
    }

    // A server message from `from`, dated `day` days after a fixed start.
    std::uint32_t addServerMessage(const std::string& folder, const std::string& subject,
                                   const std::string& from, int day, bool seen = false) {
        RemoteHeader header;
        header.subject = subject;
        header.fromName = "Sender";
        header.fromAddress = from;
        // The Message-ID is derived from the subject, so two messages with the same subject share
        // one, like copies of one mail in two folders.
        header.messageID = "<" + subject + "@example.org>";
        // Only the order matters: a higher day is newer, and day 3 becomes 24 * 19003 hours.
        header.date = Timestamp(std::chrono::hours(24 * (19000 + day)));
        header.seen = seen;
        return fake().addMessage(folder, header);
    }

    std::vector<std::string> subjectsOf(const std::vector<std::int64_t>& ids) {
        std::vector<std::string> ordered;
        // Fetches one ID at a time to keep the order of the search result; an ID without a stored
        // row adds nothing.
        for (const std::int64_t id : ids)
            for (const StoredMessage& message : store().fetchMessagesByID({id}))
                ordered.push_back(message.subject);
        return ordered;
    }
};

TEST_F(ServerSearchTest, FindsAndStoresMessagesNeverSyncedNewestFirstAcrossMainFolders) {
    addFolder("INBOX", "inbox");
    addFolder("Archive", "archive");
    addFolder("Sent", "sent");
    addFolder("Other", "junk");
    addServerMessage("INBOX", "invoice march", "ann@example.org", 3);
    addServerMessage("INBOX", "lunch", "bo@example.org", 4);
    addServerMessage("Archive", "invoice january", "ann@example.org", 1);
    addServerMessage("Sent", "invoice reply", "me@example.org", 5);
    // This is the newest match, on day 9, so it would come first if the junk folder were searched.
    addServerMessage("Other", "invoice spam", "x@example.org", 9);

    const std::vector<std::int64_t> ids = syncer().searchServer("invoice", 50);
    EXPECT_EQ(subjectsOf(ids),
              (std::vector<std::string>{"invoice reply", "invoice march", "invoice january"}));
    EXPECT_EQ(fake().calls("select"),
              (std::vector<std::string>{"select INBOX", "select Archive", "select Sent"}));
    // The search leaves the last folder it asked selected and does not go back to an earlier one.
    EXPECT_EQ(syncer().selectedFolder(), "Sent");
    // Only the hit is stored; "lunch" was in the same folder but did not match.
    EXPECT_EQ(store().fetchUIDs(account, "INBOX"), (std::set<std::int64_t>{1}));
    EXPECT_FALSE(syncer().isSessionBusy());

    // Stored hits are not fetched again; a limit keeps the newest.
    fake().clearCalls();
    EXPECT_EQ(subjectsOf(syncer().searchServer("invoice", 1)), std::vector<std::string>{"invoice reply"});
    EXPECT_TRUE(fake().calls("headersForUIDs").empty());
    EXPECT_TRUE(syncer().searchServer("invoice", 0).empty());
}

TEST_F(ServerSearchTest, SearchesOnlyTheAllMailFolderWhenThereIsOne) {
    addFolder("INBOX", "inbox");
    addFolder("[Gmail]/All Mail", "all");
    addServerMessage("[Gmail]/All Mail", "hello", "ann@example.org", 1);
    // The same mail also sits in the inbox. Searching both folders would select twice, so the
    // single select shows the inbox was skipped.
    addServerMessage("INBOX", "hello", "ann@example.org", 2);
    EXPECT_EQ(syncer().searchServer("from:ann", 50).size(), 1u);
    EXPECT_EQ(fake().calls("select"), std::vector<std::string>{"select [Gmail]/All Mail"});
}

TEST_F(ServerSearchTest, FilterOnlyQueriesAndAccountsWithoutFoldersAskNothing) {
    addFolder("INBOX", "inbox");
    addServerMessage("INBOX", "hello", "ann@example.org", 1);
    // is:unread is checked locally and leaves no text to send, so not even a select is made. Blank
    // input ends the same way.
    EXPECT_TRUE(syncer().searchServer("is:unread", 50).empty());
    EXPECT_TRUE(syncer().searchServer("   ", 50).empty());
    EXPECT_TRUE(fake().calls().empty());

    // An empty list of folders to keep removes them all, so a query that has text now has nowhere
    // to go.
    store().pruneFolders(account, {});
    EXPECT_TRUE(syncer().searchServer("hello", 50).empty());
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(ServerSearchTest, HitsFailingTheLocalFiltersAreLeftOut) {
    addFolder("INBOX", "inbox");
    addServerMessage("INBOX", "report old", "ann@example.org", 1, true);
    addServerMessage("INBOX", "report new", "ann@example.org", 2, false);
    // The server matches both reports by text; the unread filter then drops "report old", which
    // was added as seen.
    EXPECT_EQ(subjectsOf(syncer().searchServer("report is:unread", 50)),
              std::vector<std::string>{"report new"});
    EXPECT_TRUE(syncer().searchServer("report has:attachment", 50).empty());
}

TEST_F(ServerSearchTest, ARenumberedFolderIsResetBeforeHitsAreStored) {
    addFolder("INBOX", "inbox", 1);
    // UIDs 1 and 40 belong to the old numbering. The new message also gets UID 1, so without a
    // reset it would be mistaken for the stored row and its header never fetched. Afterwards only
    // the new UID 1 is left and 40 is gone.
    store().saveMessages({storedMessage(account, "INBOX", 1), storedMessage(account, "INBOX", 40)});
    fake().setUIDValidity("INBOX", 2);
    addServerMessage("INBOX", "fresh", "ann@example.org", 1);
    EXPECT_EQ(subjectsOf(syncer().searchServer("fresh", 50)), std::vector<std::string>{"fresh"});
    EXPECT_EQ(store().fetchUIDs(account, "INBOX"), (std::set<std::int64_t>{1}));
    EXPECT_EQ(store().fetchFolder(account, "INBOX")->uidValidity, 2);
}

TEST_F(ServerSearchTest, FolderFailuresThrowOnlyWhenEveryFolderFailed) {
    addFolder("INBOX", "inbox");
    addFolder("Archive", "archive");
    addFolder("Sent", "sent");
    addServerMessage("Sent", "found", "ann@example.org", 1);
    fake().failNext("select", std::make_exception_ptr(std::runtime_error("BAD inbox")));
    EXPECT_EQ(subjectsOf(syncer().searchServer("found", 50)), std::vector<std::string>{"found"});

    fake().failNext("select", std::make_exception_ptr(std::runtime_error("BAD inbox")));
    // One folder failed but the other two answered without hits, so the result is empty and not an
    // error.
    EXPECT_TRUE(syncer().searchServer("nowhere", 50).empty());

    fake().failNext("select", std::make_exception_ptr(std::runtime_error("BAD inbox")));
    // The inbox already fails at select and never reaches its search, so these two failures fall
    // on Archive and Sent. With no folder left that worked, the first error is the one thrown.
    fake().failNext("search", std::make_exception_ptr(std::runtime_error("BAD archive")));
    fake().failNext("search", std::make_exception_ptr(std::runtime_error("BAD sent")));
    try {
        syncer().searchServer("found", 50);
        FAIL() << "every folder failed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "BAD inbox");
    }
    // The session must be released on the throwing path too.
    EXPECT_FALSE(syncer().isSessionBusy());
}

} // namespace
} // namespace tolvex::test
