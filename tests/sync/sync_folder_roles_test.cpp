// Syncing the folders of a set of roles.
#include "syncer_test_support.h"

#include <mutex>
#include <stdexcept>

namespace tolvex::test {
namespace {

// A syncer whose folder sync only notes the folder, so the choice of folders can be seen.
class RecordingSyncer : public AccountSyncer {
public:
    using AccountSyncer::AccountSyncer;

    // Runs inside the base class's folder loop, where the session must already be marked busy. A
    // failing folder throws before it is recorded, so `synced()` lists just the folders that
    // succeeded.
    FolderReport syncFolderLocked(const std::string& folder) override {
        EXPECT_TRUE(isSessionBusy());
        const std::lock_guard guard(mutex_);
        if (failing_ == folder)
            throw std::runtime_error("NO [UNAVAILABLE] " + folder);
        synced_.push_back(folder);
        FolderReport report;
        report.folder = folder;
        // The count doubles as the folder's position in the run: 1 for the first, 2 for the
        // second.
        report.added = static_cast<std::int64_t>(synced_.size());
        return report;
    }

    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> synced() const {
        const std::lock_guard guard(mutex_);
        return synced_;
    }
    void failOn(std::string folder) {
        const std::lock_guard guard(mutex_);
        failing_ = std::move(folder);
    }

private:
    // Mutable so that the const `synced()` can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> synced_;
    std::optional<std::string> failing_;
};

class SyncFoldersWithRoles : public SyncerFixture<RecordingSyncer> {
protected:
    void SetUp() override {
        // "Sent" is saved before "Archive/Sent", so a run in insertion order would differ from one
        // in name order.
        store().saveFolders({
            storedFolder(account, "INBOX", "inbox"),
            storedFolder(account, "Sent", "sent"),
            storedFolder(account, "Archive/Sent", "sent"),
            storedFolder(account, "[Gmail]", "sent", false), // holds folders only
            storedFolder(account, "Old Sent", "Sent"),       // not a raw role value
            storedFolder(account, "Trash", "trash"),
            storedFolder(account, "Notes", std::nullopt),
        });
        // Same folder name and role under another account; a query that forgot the account would
        // sync "Sent" twice.
        store().saveFolders({storedFolder("acct-2", "Sent", "sent")});
    }
};

TEST_F(SyncFoldersWithRoles, SyncsEverySelectableFolderOfTheRolesInNameOrder) {
    const auto reports = syncer().syncFoldersWithRoles({FolderRole::sent});
    // Five folders of this account look like sent folders, yet two qualify: "[Gmail]" is not
    // selectable, and the role "Sent" of "Old Sent" does not match the lower-case "sent".
    EXPECT_EQ(syncer().synced(), (std::vector<std::string>{"Archive/Sent", "Sent"}));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].folder, "Archive/Sent");
    EXPECT_EQ(reports[1].folder, "Sent");
    EXPECT_FALSE(syncer().isSessionBusy());

    const auto more = syncer().syncFoldersWithRoles({FolderRole::inbox, FolderRole::trash});
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0].folder, "INBOX");
    EXPECT_EQ(more[1].folder, "Trash");
}

TEST_F(SyncFoldersWithRoles, AnEmptySetSyncsNothingAndAsksNoServer) {
    EXPECT_TRUE(syncer().syncFoldersWithRoles({}).empty());
    EXPECT_TRUE(syncer().synced().empty());
    // The recorder never touches the session, so this checks that the base class makes no call of
    // its own before looking at the roles.
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(SyncFoldersWithRoles, TheFirstFailureEndsTheRunAndFreesTheLock) {
    // "Archive/Sent" comes first in name order, so an empty list afterwards proves that "Sent" was
    // not tried once the error was thrown.
    syncer().failOn("Archive/Sent");
    EXPECT_THROW(syncer().syncFoldersWithRoles({FolderRole::sent}), std::runtime_error);
    EXPECT_TRUE(syncer().synced().empty());
    EXPECT_FALSE(syncer().isSessionBusy());
}

TEST_F(SyncFoldersWithRoles, TheBuiltInFolderSyncRefusesAFolderTheStoreDoesNotKnow) {
    // A plain `AccountSyncer` is needed because the fixture's recording override accepts any
    // folder name.
    AccountSyncer plain(account, store_, std::make_unique<FakeIMAPSession>(), MailHTMLPipeline::standard(),
                        200, nullptr, true);
    try {
        plain.sync("Nowhere");
        FAIL() << "no error";
    } catch (const AccountSyncer::SyncError& error) {
        // An exception of another type passes this handler and fails the test.
        EXPECT_EQ(error, AccountSyncer::SyncError::unknownFolder("Nowhere"));
    }
    EXPECT_FALSE(plain.isSessionBusy());
}

} // namespace
} // namespace tolvex::test
