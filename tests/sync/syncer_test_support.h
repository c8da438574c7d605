// Fixture of the syncer tests: a real mail store on a temporary database and a syncer over a
// FakeIMAPSession that the test keeps a pointer to.
#pragma once

#include "privacy/mail_html_pipeline.h"
#include "store/mail_store.h"
#include "store/records/stored_folder.h"
#include "store/records/stored_message.h"
#include "support/temp_dir.h"
#include "sync/account_syncer.h"
#include "sync/fake_imap_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tolvex::test {

// Gives the same 32 bytes on each call, so a test can open a second connection to the fixture's
// database. The values run from 3 to 31 * 7 + 3 = 220 and fit a byte without wrapping.
inline Bytes syncerTestKey() {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return key;
}

// The role is stored as the raw text passed in, with no check, so a test can also save a value
// that matches no role.
inline StoredFolder storedFolder(const std::string& accountID, const std::string& name,
                                 std::optional<std::string> role = std::nullopt, bool selectable = true) {
    StoredFolder folder;
    folder.accountID = accountID;
    folder.name = name;
    folder.role = std::move(role);
    folder.selectable = selectable;
    return folder;
}

inline StoredMessage storedMessage(const std::string& accountID, const std::string& mailbox, std::int64_t uid,
                                   const std::string& fromAddress = "someone@example.org") {
    return StoredMessage(std::nullopt, accountID, mailbox, uid, "<m" + std::to_string(uid) + "@example.org>",
                         "Message " + std::to_string(uid), "Someone", fromAddress, std::nullopt, "", false,
                         false, false, std::nullopt, std::nullopt, std::nullopt);
}

template <class Syncer = AccountSyncer> class SyncerFixture : public ::testing::Test {
protected:
    static constexpr const char* account = "acct-1";

    SyncerFixture()
        : store_(std::make_shared<MailStore>((folder_ / "mail.sqlite").string(), syncerTestKey())) {
        auto fake = std::make_unique<FakeIMAPSession>();
        // The pointer must be taken before the move below, which leaves `fake` empty.
        fake_ = fake.get();
        syncer_ = std::make_unique<Syncer>(account, store_, std::move(fake), MailHTMLPipeline::standard(),
                                           200, nullptr, true);
    }

    MailStore& store() { return *store_; }
    FakeIMAPSession& fake() { return *fake_; }
    Syncer& syncer() { return *syncer_; }

    // Stores the folder and then gives it sync state, as a completed sync would.
    void storeSyncedFolder(const std::string& name, std::optional<std::string> role,
                           std::int64_t uidValidity) {
        store_->saveFolders({storedFolder(account, name, std::move(role))});
        // Reads the row back so that the update starts from what the store holds. The dereference
        // relies on the save above having created the folder.
        StoredFolder folder = *store_->fetchFolder(account, name);
        folder.uidValidity = uidValidity;
        folder.uidNext = 10;
        folder.windowLow = 1;
        folder.messageCount = 3;
        store_->updateFolder(folder);
    }

    // Declaration order matters: the constructor uses this directory's path to open the store, so
    // it must exist first. Destruction runs in reverse, syncer, then store, then directory.
    TempDir folder_;
    std::shared_ptr<MailStore> store_;
    // Not owned: the session was handed to the syncer, so this must not be used once `syncer_` is
    // gone.
    FakeIMAPSession* fake_ = nullptr;
    std::unique_ptr<Syncer> syncer_;
};

} // namespace tolvex::test
