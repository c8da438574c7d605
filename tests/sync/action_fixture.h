// Fixture of the action, replay and snooze suites: a fake server with INBOX (UIDVALIDITY 7), Archive,
// Trash and Junk, three messages in INBOX, and a store that has listed the folders and synced INBOX.
#pragma once

#include "sync/recording_syncer.h"
#include "sync/syncer_test_support.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace tolvex::test {

class ActionFixture : public SyncerFixture<RecordingSyncer> {
protected:
    void SetUp() override {
        fake().addFolder({"INBOX", FolderRole::inbox, true}, 7);
        fake().addFolder({"Archive", FolderRole::archive, true}, 3);
        fake().addFolder({"Trash", FolderRole::trash, true}, 4);
        fake().addFolder({"Junk", FolderRole::junk, true}, 5);
        for (std::uint32_t uid = 1; uid <= 3; ++uid)
            fake().addMessage("INBOX", serverHeader(uid));
        syncer().refreshFolders();
        syncer().sync("INBOX");
        fake().clearCalls();
        syncer().clearSyncedFolders();
    }

    static RemoteHeader serverHeader(std::uint32_t uid) {
        RemoteHeader header;
        header.uid = uid;
        header.messageID = "<m" + std::to_string(uid) + "@example.org>";
        header.subject = "Message " + std::to_string(uid);
        header.fromName = "Someone";
        header.fromAddress = "someone@example.org";
        header.date = Timestamp(std::chrono::seconds(1'700'000'000 + uid));
        return header;
    }

    // The stored rows of the folder that no change hides, by UID.
    std::vector<std::int64_t> visibleUIDs(const std::string& folder) {
        std::vector<std::int64_t> uids;
        for (const StoredMessage& message : store().fetchMessages(account, folder, 1000))
            uids.push_back(message.uid);
        std::sort(uids.begin(), uids.end());
        return uids;
    }

    StoredMessage row(const std::string& folder, std::int64_t uid) {
        return *store().fetchMessageByUID(account, folder, uid);
    }

    RemoteHeader serverHeaderOf(const std::string& folder, std::uint32_t uid) {
        return fake().folder(folder).messages.at(uid).header;
    }

    static Timestamp later(Timestamp from, int seconds) { return from + std::chrono::seconds(seconds); }
};

} // namespace tolvex::test
