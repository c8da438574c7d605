// Re-filing stored mail after the server's category tabs: which tabs are asked, which tab wins, what the
// store changes, and the trace line.
#include "syncer_test_support.h"

#include "sync/sync_trace.h"

#include <mutex>

namespace tolvex::test {
namespace {

// Gives the tests a stored INBOX with messages 1 to 6, all filed as primary, and collects the
// trace lines. A test sets the fake's tabs, calls refresh and reads the categories back from the
// store.
class ServerTabs : public SyncerFixture<> {
protected:
    void SetUp() override {
        store().saveFolders({storedFolder(account, "INBOX", "inbox")});
        fake().addFolder({"INBOX", FolderRole::inbox, true});
        std::vector<StoredMessage> rows;
        // Each message has its own sender, so a category chosen for one sender touches one
        // message.
        for (std::int64_t uid = 1; uid <= 6; ++uid)
            rows.push_back(
                storedMessage(account, "INBOX", uid, "sender" + std::to_string(uid) + "@example.org"));
        store().saveMessages(rows);
        // Selected on the fake directly, because refreshTabs searches the selected folder without
        // selecting one. The select is then cleared from the recorded calls.
        syncer().exclusive(false, [&] { return fake().select("INBOX"); });
        fake().clearCalls();
        // The sink is set for the whole process and holds a pointer to this fixture. TearDown has
        // to remove it before the fixture goes away, or a later trace line would write into a
        // destroyed object.
        SyncTrace::setSink([this](const std::string& line) {
            const std::lock_guard guard(traceMutex_);
            trace_.push_back(line);
        });
    }
    void TearDown() override { SyncTrace::setSink({}); }

    // An empty result means that no tabs were read: the set was empty or the server has none. Zero
    // means that they were read and no row changed.
    std::optional<std::int64_t> refresh(const std::set<std::int64_t>& uids) {
        return syncer().exclusive(false, [&] { return syncer().refreshTabs("INBOX", uids); });
    }

    // Reads the row without checking for it, so the UID must be one that is stored.
    MailCategory categoryOf(std::int64_t uid) {
        return store().fetchMessageByUID(account, "INBOX", uid)->category;
    }

    std::vector<std::string> trace() {
        const std::lock_guard guard(traceMutex_);
        return trace_;
    }

    std::mutex traceMutex_;
    std::vector<std::string> trace_;
};

TEST_F(ServerTabs, AnEmptySetAsksNothing) {
    // An empty map still makes this a server with tabs, unlike never calling setTabs. The empty
    // result below therefore comes from the empty UID set.
    fake().setTabs(std::map<ServerTab, std::set<std::uint32_t>>{});
    EXPECT_EQ(refresh({}), std::nullopt);
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_TRUE(trace().empty());
}

TEST_F(ServerTabs, AServerWithoutTabsIsAskedOnceAndNothingChanges) {
    // Files message 2 under promos, so that wrongly falling back to primary on a server without
    // tabs would show.
    store().saveMessages({[&] {
        StoredMessage row = storedMessage(account, "INBOX", 2, "sender2@example.org");
        row.category = MailCategory::promos;
        return row;
    }()});
    EXPECT_EQ(refresh({1, 2, 3}), std::nullopt);
    EXPECT_EQ(fake().calls(), std::vector<std::string>{"tabUIDs primary 1:3"});
    EXPECT_EQ(categoryOf(2), MailCategory::promos);
    EXPECT_TRUE(trace().empty());
}

TEST_F(ServerTabs, TabsAreAskedInOrderOverTheRangeAndTheFirstTabWins) {
    fake().setTabs(std::map<ServerTab, std::set<std::uint32_t>>{
        {ServerTab::primary, {1}},
        {ServerTab::social, {2, 3}},
        {ServerTab::promotions, {3, 6}}, // 6 is not in the set: ignored here
        {ServerTab::updates, {4}},
        {ServerTab::forums, {5}},
    });
    // Messages 2 to 5 change category. Message 1 was primary already and isn't counted, so the
    // result is 4, not 5.
    EXPECT_EQ(refresh({1, 2, 3, 4, 5}), 4);
    EXPECT_EQ(fake().calls(),
              (std::vector<std::string>{"tabUIDs primary 1:5", "tabUIDs promotions 1:5",
                                        "tabUIDs updates 1:5", "tabUIDs social 1:5", "tabUIDs forums 1:5"}));
    EXPECT_EQ(categoryOf(1), MailCategory::primary);
    EXPECT_EQ(categoryOf(2), MailCategory::social);
    EXPECT_EQ(categoryOf(3), MailCategory::promos); // promotions is asked before social
    EXPECT_EQ(categoryOf(4), MailCategory::updates);
    EXPECT_EQ(categoryOf(5), MailCategory::forums);
    EXPECT_EQ(categoryOf(6), MailCategory::primary); // outside the range
    EXPECT_EQ(trace(), std::vector<std::string>{"INBOX: tabs read for 5 message(s)"});

    // The same server state again changes nothing.
    EXPECT_EQ(refresh({1, 2, 3, 4, 5}), 0);
}

TEST_F(ServerTabs, AskingStopsOnceEveryUIDIsPlaced) {
    fake().setTabs(std::map<ServerTab, std::set<std::uint32_t>>{{ServerTab::primary, {2, 4, 5}},
                                                                {ServerTab::social, {4}}});
    // The primary tab places both 2 and 4, so social is never asked although it lists 4 too. Both
    // were primary before, hence 0, and the trace line is written all the same.
    EXPECT_EQ(refresh({2, 4}), 0);
    EXPECT_EQ(fake().calls(), std::vector<std::string>{"tabUIDs primary 2:4"});
    EXPECT_EQ(trace(), std::vector<std::string>{"INBOX: tabs read for 2 message(s)"});
}

TEST_F(ServerTabs, AnUnplacedUIDBecomesPrimaryUnlessItsSenderHasAChoice) {
    // The stored address and the sender choice below differ in case, so this also checks that they
    // are matched regardless of it.
    StoredMessage chosen = storedMessage(account, "INBOX", 2, "Sender2@Example.org");
    chosen.category = MailCategory::forums;
    StoredMessage filed = storedMessage(account, "INBOX", 3, "sender3@example.org");
    filed.category = MailCategory::updates;
    store().saveMessages({chosen, filed});
    store().setSenderCategory("sender2@example.org", MailCategory::forums);
    fake().setTabs(std::map<ServerTab, std::set<std::uint32_t>>{{ServerTab::promotions, {1}}});

    // Message 1 moves to promos and message 3, found in no tab, falls back to primary. Message 2
    // is in no tab either but keeps forums through its sender's choice; without that the count
    // would be 3.
    EXPECT_EQ(refresh({1, 2, 3}), 2);
    EXPECT_EQ(categoryOf(1), MailCategory::promos);
    EXPECT_EQ(categoryOf(2), MailCategory::forums);
    EXPECT_EQ(categoryOf(3), MailCategory::primary);
}

TEST_F(ServerTabs, AFailingTabSearchStoresNothing) {
    fake().setTabs(std::map<ServerTab, std::set<std::uint32_t>>{{ServerTab::social, {1}}});
    fake().failNext("tabUIDs", std::make_exception_ptr(std::runtime_error("BAD X-GM-RAW")));
    EXPECT_THROW(refresh({1, 2}), std::runtime_error);
    EXPECT_EQ(categoryOf(1), MailCategory::primary);
    EXPECT_TRUE(trace().empty());
    // The injected failure is used up, so the same call now works. Message 1 moves to social,
    // while message 2 is in no tab and stays primary, which makes one change.
    EXPECT_EQ(refresh({1, 2}), 1);
    EXPECT_EQ(categoryOf(1), MailCategory::social);
    EXPECT_FALSE(syncer().isSessionBusy());
}

} // namespace
} // namespace tolvex::test
