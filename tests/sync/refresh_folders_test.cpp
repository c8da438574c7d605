// The folder list refresh and the verifying select, on the real store.
#include "syncer_test_support.h"

#include "sync/session/offline_imap_session.h"

#include <stdexcept>

namespace tolvex::test {
namespace {

using RefreshFolders = SyncerFixture<>;

// Keeps the order of its input, so comparing the result with a list checks the sorting as well as
// the names.
std::vector<std::string> names(const std::vector<StoredFolder>& folders) {
    std::vector<std::string> result;
    for (const StoredFolder& folder : folders)
        result.push_back(folder.name);
    return result;
}

TEST_F(RefreshFolders, StoresTheServerListWithRolesAndReturnsItByName) {
    fake().addFolder({"INBOX", FolderRole::inbox, true});
    fake().addFolder({"Sent", FolderRole::sent, true});
    fake().addFolder({"Lists", std::nullopt, false});
    const auto folders = syncer().refreshFolders();
    // The fake lists INBOX, Sent, Lists in that order. The result is sorted by name, so index 1
    // below is Lists, the folder without a role that can't be selected.
    EXPECT_EQ(names(folders), (std::vector<std::string>{"INBOX", "Lists", "Sent"}));
    EXPECT_EQ(folders[0].role, "inbox");
    EXPECT_EQ(folders[1].role, std::nullopt);
    EXPECT_FALSE(folders[1].selectable);
    EXPECT_EQ(folders[2].role, "sent");
    for (const StoredFolder& folder : folders) {
        EXPECT_TRUE(folder.id.has_value());
        EXPECT_EQ(folder.accountID, account);
        // A listing carries no numbering or messages, so a new row starts without sync state. The
        // call list further down confirms that no folder was selected to find any.
        EXPECT_EQ(folder.uidValidity, std::nullopt);
        EXPECT_EQ(folder.messageCount, 0);
        EXPECT_EQ(folder.windowLow, std::nullopt);
    }
    EXPECT_EQ(fake().calls(), std::vector<std::string>{"listFolders"});
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(RefreshFolders, AFolderTheServerNoLongerListsGoesWithItsMessages) {
    storeSyncedFolder("INBOX", "inbox", 7);
    storeSyncedFolder("Old Projects", std::nullopt, 3);
    // Both folders hold a message with UID 1. The deletion therefore has to go by folder: a delete
    // by UID alone would also empty INBOX and fail the last check.
    store().saveMessages({storedMessage(account, "Old Projects", 1), storedMessage(account, "INBOX", 1)});
    fake().addFolder({"INBOX", FolderRole::inbox, true});

    EXPECT_EQ(names(syncer().refreshFolders()), std::vector<std::string>{"INBOX"});
    EXPECT_TRUE(store().fetchUIDs(account, "Old Projects").empty());
    EXPECT_EQ(store().fetchUIDs(account, "INBOX"), std::set<std::int64_t>{1});
}

TEST_F(RefreshFolders, AnEmptyListingDeletesNothing) {
    // The fake gets no folder here, so its listing is empty. Treated like the listing in the test
    // above, it would remove INBOX and its message.
    storeSyncedFolder("INBOX", "inbox", 7);
    store().saveMessages({storedMessage(account, "INBOX", 1)});
    const auto before = store().fetchFolders(account);
    EXPECT_EQ(syncer().refreshFolders(), before);
    EXPECT_EQ(store().fetchUIDs(account, "INBOX"), std::set<std::int64_t>{1});
}

TEST_F(RefreshFolders, ARoleChangedOnTheServerKeepsTheFoldersSyncState) {
    // The stored row has no role and UIDVALIDITY 41. The refresh may change the role, but must
    // leave 41, 10, 1 and 3 as they were, or the folder would lose its place in the sync.
    storeSyncedFolder("Archive", std::nullopt, 41);
    fake().addFolder({"Archive", FolderRole::archive, true});
    const auto folders = syncer().refreshFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].role, "archive");
    EXPECT_EQ(folders[0].uidValidity, 41);
    EXPECT_EQ(folders[0].uidNext, 10);
    EXPECT_EQ(folders[0].windowLow, 1);
    EXPECT_EQ(folders[0].messageCount, 3);
}

TEST_F(RefreshFolders, AFailedListingChangesNothing) {
    storeSyncedFolder("INBOX", "inbox", 7);
    const auto before = store().fetchFolders(account);
    fake().failNext("listFolders", std::make_exception_ptr(std::runtime_error("BAD command")));
    EXPECT_THROW(syncer().refreshFolders(), std::runtime_error);
    // Compares whole rows with the copy taken before the call, so a partly applied refresh would
    // show in any field.
    EXPECT_EQ(store().fetchFolders(account), before);
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(RefreshFolders, OverAnOfflineSessionServerWorkFailsWithTheOfflineText) {
    // Built by hand because the fixture's own syncer runs on the fake session. It shares the
    // fixture's store and account.
    AccountSyncer offline(account, store_, std::make_unique<OfflineIMAPSession>(),
                          MailHTMLPipeline::standard(), 200, nullptr, true);
    try {
        offline.refreshFolders();
        FAIL() << "no error";
    } catch (const OfflineIMAPSession::Offline& error) {
        EXPECT_STREQ(error.what(), "This process has no connection to the mail server.");
    }
    // The session is released although the call threw. Left busy, it would stand in the way of the
    // exclusive call below.
    EXPECT_FALSE(offline.isSessionBusy());
    EXPECT_FALSE(offline.hasTransport());
    // The tab refresh stores nothing without server tabs.
    EXPECT_EQ(offline.exclusive(false, [&] { return offline.refreshTabs("INBOX", {1, 2}); }), std::nullopt);
}

using SelectVerified = SyncerFixture<>;

// Three starting points: INBOX has the server's number 7 stored, Fresh is stored without a number,
// and Unknown has no stored row at all. None of them counts as renumbered.
TEST_F(SelectVerified, AnUnchangedOrNeverSyncedFolderIsSelectedAndKept) {
    storeSyncedFolder("INBOX", "inbox", 7);
    store().saveFolders({storedFolder(account, "Fresh")});
    store().saveMessages({storedMessage(account, "INBOX", 3)});
    fake().addFolder({"INBOX", FolderRole::inbox, true}, 7);
    fake().addFolder({"Fresh", std::nullopt, true}, 99);
    fake().addFolder({"Unknown", std::nullopt, true}, 5);

    for (const std::string folder : {"INBOX", "Fresh", "Unknown"}) {
        const FolderStatus status =
            syncer().exclusive(false, [&] { return syncer().selectVerified(folder); });
        EXPECT_EQ(status.uidValidity, fake().folder(folder).uidValidity);
        EXPECT_EQ(syncer().selectedFolder(), folder);
    }
    EXPECT_EQ(store().fetchUIDs(account, "INBOX"), std::set<std::int64_t>{3});
    // The server reported 99 for Fresh, but selecting doesn't store it. The row stays in its
    // never-synced state.
    EXPECT_EQ(store().fetchFolder(account, "Fresh")->uidValidity, std::nullopt);
}

TEST_F(SelectVerified, AChangedUIDValidityDropsTheStoredMessagesAndFails) {
    storeSyncedFolder("INBOX", "inbox", 7);
    store().saveMessages({storedMessage(account, "INBOX", 3), storedMessage(account, "INBOX", 4)});
    // The store knows INBOX under 7 and the server now says 8. UIDs are valid only within one
    // UIDVALIDITY, so stored messages 3 and 4 can no longer be matched to server messages.
    fake().addFolder({"INBOX", FolderRole::inbox, true}, 8);
    try {
        syncer().exclusive(false, [&] { return syncer().selectVerified("INBOX"); });
        FAIL() << "no error";
    } catch (const AccountSyncer::SyncError& error) {
        EXPECT_EQ(error, AccountSyncer::SyncError::folderRenumbered("INBOX"));
    }
    // The select itself succeeded on the server and only the check after it failed, so INBOX is
    // the selected folder even though the call threw.
    EXPECT_EQ(syncer().selectedFolder(), "INBOX");
    EXPECT_TRUE(store().fetchUIDs(account, "INBOX").empty());
    const auto folder = store().fetchFolder(account, "INBOX");
    ASSERT_TRUE(folder.has_value());
    // The row survives with its role but without numbering or window, the same state as a folder
    // that was never synced, which the next select accepts.
    EXPECT_EQ(folder->uidValidity, std::nullopt);
    EXPECT_EQ(folder->uidNext, std::nullopt);
    EXPECT_EQ(folder->windowLow, std::nullopt);
    EXPECT_EQ(folder->role, "inbox");
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(SelectVerified, AFailedSelectIsPassedOnAndSelectsNothing) {
    fake().addFolder({"INBOX", FolderRole::inbox, true}, 7);
    // Selects a known folder first, so the last check can tell a selection that was kept from one
    // that was never made. The fake has no folder called Missing.
    syncer().exclusive(false, [&] { return syncer().selectVerified("INBOX"); });
    EXPECT_THROW(syncer().exclusive(false, [&] { return syncer().selectVerified("Missing"); }),
                 std::runtime_error);
    EXPECT_EQ(syncer().selectedFolder(), "INBOX");
}

} // namespace
} // namespace tolvex::test
