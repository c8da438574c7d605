// An AccountSyncer that records the folder syncs it runs under the lock, so tests can see re-syncs.
#pragma once

#include "sync/account_syncer.h"

#include <mutex>
#include <string>
#include <vector>

namespace tolvex::test {

class RecordingSyncer : public AccountSyncer {
public:
    using AccountSyncer::AccountSyncer;

    FolderReport syncFolderLocked(const std::string& folder) override {
        {
            const std::lock_guard guard(mutex_);
            synced_.push_back(folder);
        }
        return AccountSyncer::syncFolderLocked(folder);
    }

    std::vector<std::string> syncedFolders() const {
        const std::lock_guard guard(mutex_);
        return synced_;
    }
    void clearSyncedFolders() {
        const std::lock_guard guard(mutex_);
        synced_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> synced_;
};

} // namespace tolvex::test
