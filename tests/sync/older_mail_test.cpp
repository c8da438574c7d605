// Paging further back in a folder: ranges below the stored window that double in width until enough new
// headers are found or UID 1 is reached, then one store write and the window's new lower edge.
#include "syncer_test_support.h"

#include <future>

namespace tolvex::test {
namespace {

class OlderMail : public SyncerFixture<> {
protected:
    // The 7 given to both server folders matches the uidValidity that synced() stores, so the
    // local rows and the server speak of the same UIDs.
    OlderMail() {
        fake().addFolder({"INBOX", FolderRole::inbox, true}, 7);
        fake().addFolder({"Archive", FolderRole::archive, true}, 7);
    }

    // A synced folder row with the given window and stored rows for `stored`.
    void synced(const std::string& name, std::optional<std::string> role,
                std::optional<std::int64_t> windowLow, const std::vector<std::int64_t>& stored = {}) {
        // The folder is saved, read back and then updated, so the sync fields are set on the
        // stored record. Without them a folder counts as never synced and cannot load older mail.
        store().saveFolders({storedFolder(account, name, std::move(role))});
        StoredFolder folder = *store().fetchFolder(account, name);
        folder.uidValidity = 7;
        folder.lastSyncedAt = currentTimestamp();
        folder.windowLow = windowLow;
        store().updateFolder(folder);
        std::vector<StoredMessage> rows;
        for (const std::int64_t uid : stored)
            rows.push_back(storedMessage(account, name, uid));
        store().saveMessages(rows);
    }

    // Both ends are included. The subject carries the UID, which lets a test tell which header
    // ended up in which row.
    void onServer(const std::string& folder, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t uid = from; uid <= to; ++uid) {
            RemoteHeader header;
            header.uid = uid;
            header.subject = "Old " + std::to_string(uid);
            header.fromAddress = "old@example.org";
            fake().addMessage(folder, header);
        }
    }

    // The folder must exist in the store, as the lookup is dereferenced unchecked. An empty result
    // means a known folder without a stored edge.
    std::optional<std::int64_t> windowLow(const std::string& folder) {
        return store().fetchFolder(account, folder)->windowLow;
    }
};

TEST_F(OlderMail, FoldersNeverSyncedOrWhollyStoredAskNoServer) {
    store().saveFolders({storedFolder(account, "INBOX", "inbox")});
    EXPECT_FALSE(syncer().canLoadOlder("INBOX"));
    EXPECT_FALSE(syncer().canLoadOlder("Nowhere"));
    // The second field of the report tells whether the start of the folder is reached. It is false
    // for a folder never synced or unknown, and true below for one whose window already begins at
    // UID 1.
    EXPECT_EQ(syncer().loadOlder("INBOX", 200), (AccountSyncer::OlderReport{0, false}));
    EXPECT_EQ(syncer().loadOlder("Nowhere", 200), (AccountSyncer::OlderReport{0, false}));

    synced("Archive", "archive", 1);
    EXPECT_FALSE(syncer().canLoadOlder("Archive"));
    EXPECT_EQ(syncer().loadOlder("Archive", 200), (AccountSyncer::OlderReport{0, true}));
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_FALSE(syncer().isSessionBusy());

    // A missing edge does not mean that everything is stored: a synced folder without one can
    // still load older mail.
    synced("INBOX", "inbox", std::nullopt);
    EXPECT_TRUE(syncer().canLoadOlder("INBOX"));
}

TEST_F(OlderMail, RangesDoubleBelowTheWindowUntilEnoughNewHeaders) {
    // 150 in the first range (one of them already stored, found by a search), 100 in the second.
    synced("Archive", "archive", 10000, {9900, 10000, 10001, 10002});
    onServer("Archive", 9850, 9999);
    onServer("Archive", 9000, 9099);
    onServer("Archive", 8000, 8100);
    onServer("Archive", 10000, 10002);
    EXPECT_TRUE(syncer().canLoadOlder("Archive"));

    // The first range is twice the count wide, 400 UIDs, and holds 150 messages, of which 9900 is
    // already stored. That leaves 149, less than 200, so a range of 800 follows and adds 100. With
    // 249 the goal is met, and 8000 to 8100 are not asked for.
    EXPECT_EQ(syncer().loadOlder("Archive", 200), (AccountSyncer::OlderReport{249, false}));
    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"select Archive", "headersInUIDRange 9600:9999",
                                                        "headersInUIDRange 8800:9599"}));
    // The new edge is the low end of the last range asked, 8800, and not the lowest UID found,
    // 9000. The empty stretch between them need not be asked for again.
    EXPECT_EQ(windowLow("Archive"), 8800);
    const std::set<std::int64_t> uids = store().fetchUIDs(account, "Archive");
    EXPECT_EQ(uids.size(), 4u + 249u);
    EXPECT_TRUE(uids.contains(9850) && uids.contains(9099));
    EXPECT_FALSE(uids.contains(8100));
    EXPECT_EQ(store().fetchMessageByUID(account, "Archive", 9851)->subject, "Old 9851");
}

TEST_F(OlderMail, SparseFoldersReachTheStartAndTheEdgeOfTwoFetchesOneUID) {
    synced("Archive", "archive", 1000);
    onServer("Archive", 1, 3);
    // A count of 5 starts with 10 UIDs and doubles to 20, 40, 80, 160 and 320. The next step would
    // be 640 wide and pass below UID 1, so it is cut to 1:369. The three messages there are fewer
    // than asked for, and the start ends the search.
    EXPECT_EQ(syncer().loadOlder("Archive", 5), (AccountSyncer::OlderReport{3, true}));
    EXPECT_EQ(fake().calls("headersInUIDRange"),
              (std::vector<std::string>{"headersInUIDRange 990:999", "headersInUIDRange 970:989",
                                        "headersInUIDRange 930:969", "headersInUIDRange 850:929",
                                        "headersInUIDRange 690:849", "headersInUIDRange 370:689",
                                        "headersInUIDRange 1:369"}));
    EXPECT_EQ(windowLow("Archive"), 1);
    EXPECT_FALSE(syncer().canLoadOlder("Archive"));

    // With the edge at 2 a single UID is left, so the range shrinks to 1:1 and finds nothing, yet
    // the edge still moves to 1.
    synced("INBOX", "inbox", 2);
    EXPECT_EQ(syncer().loadOlder("INBOX", 200), (AccountSyncer::OlderReport{0, true}));
    EXPECT_EQ(fake().calls("headersInUIDRange").back(), "headersInUIDRange 1:1");
    EXPECT_EQ(windowLow("INBOX"), 1);
}

TEST_F(OlderMail, ACountOfZeroOnlySetsTheLowerEdge) {
    // Without a stored edge: the lowest of the newest 200 stored UIDs (here all three).
    synced("Archive", "archive", std::nullopt, {50, 60, 70});
    // The folder is selected but no headers are fetched. The report stays at "start not reached",
    // because UIDs below 50 may still exist.
    EXPECT_EQ(syncer().loadOlder("Archive", 0), (AccountSyncer::OlderReport{0, false}));
    EXPECT_EQ(fake().calls(), (std::vector<std::string>{"select Archive"}));
    EXPECT_EQ(windowLow("Archive"), 50);
}

TEST_F(OlderMail, OnlyTheInboxIsFiledIntoTabs) {
    fake().setTabs(std::map<ServerTab, std::set<std::uint32_t>>{{ServerTab::promotions, {95}}});
    synced("INBOX", "inbox", 100);
    onServer("INBOX", 90, 99);
    synced("Archive", "archive", 100);
    onServer("Archive", 90, 99);

    // The count is a goal, not a limit. A count of 5 asks for 90:99, and all ten headers found
    // there are stored.
    EXPECT_EQ(syncer().loadOlder("INBOX", 5).added, 10);
    EXPECT_FALSE(fake().calls("tabUIDs").empty());
    EXPECT_EQ(store().fetchMessageByUID(account, "INBOX", 95)->category, MailCategory::promos);

    fake().clearCalls();
    EXPECT_EQ(syncer().loadOlder("Archive", 5).added, 10);
    EXPECT_TRUE(fake().calls("tabUIDs").empty());

    // A failing tab read does not fail the call.
    synced("INBOX", "inbox", 90);
    onServer("INBOX", 80, 89);
    // The tabs merely refine the category, so the headers are stored and the edge moves to 80 even
    // though the tab read throws.
    fake().failAlways("tabUIDs", std::make_exception_ptr(std::runtime_error("tabs down")));
    EXPECT_EQ(syncer().loadOlder("INBOX", 5).added, 10);
    EXPECT_EQ(windowLow("INBOX"), 80);
}

TEST_F(OlderMail, ASendersChosenCategoryFilesTheirOlderMail) {
    store().setSenderCategory("old@example.org", MailCategory::updates);
    synced("Archive", "archive", 100);
    onServer("Archive", 96, 99);
    // The sender's address differs in case from the one the category was set for. It must match
    // all the same, or message 95 would miss the chosen category.
    RemoteHeader mixedCase;
    mixedCase.uid = 95;
    mixedCase.fromAddress = "Old@Example.ORG";
    fake().addMessage("Archive", mixedCase);
    RemoteHeader other;
    other.uid = 94;
    other.fromAddress = "friend@example.org";
    other.subject = "Lunch tomorrow?";
    fake().addMessage("Archive", other);

    // A count of 6 gives the range 88:99, which takes in all six messages at once, including the
    // one from a sender without a chosen category.
    EXPECT_EQ(syncer().loadOlder("Archive", 6).added, 6);
    for (const std::int64_t uid : {95, 96, 99})
        EXPECT_EQ(store().fetchMessageByUID(account, "Archive", uid)->category, MailCategory::updates) << uid;
    EXPECT_EQ(store().fetchMessageByUID(account, "Archive", 94)->category, MailCategory::primary);
}

TEST_F(OlderMail, AFailedRangeWritesNothing) {
    synced("Archive", "archive", 1000);
    onServer("Archive", 995, 999);
    onServer("Archive", 900, 960);
    // The first range answers, the second fails.
    fake().failNext("headersInUIDRange", nullptr);
    fake().failAlways("headersInUIDRange", std::make_exception_ptr(std::runtime_error("connection lost")));
    EXPECT_THROW(syncer().loadOlder("Archive", 10), std::runtime_error);
    EXPECT_EQ(fake().calls("headersInUIDRange"),
              (std::vector<std::string>{"headersInUIDRange 980:999", "headersInUIDRange 940:979"}));
    // The first range had found five headers, but nothing is stored until all ranges have
    // answered. With the edge still at 1000, another try starts from the same place and leaves no
    // gap.
    EXPECT_TRUE(store().fetchUIDs(account, "Archive").empty());
    EXPECT_EQ(windowLow("Archive"), 1000);
    // The session must be free again after the exception, or later work on this account would wait
    // for it.
    EXPECT_FALSE(syncer().isSessionBusy());
}

} // namespace
} // namespace tolvex::test
