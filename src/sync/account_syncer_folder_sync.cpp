#include "sync/account_syncer.h"

#include "store/mail_store.h"

#include <stdexcept>

namespace tolvex {

// The folder sync proper (select, new headers, flags, deletions, tabs) comes with the folder sync work;
// until then a known folder cannot be synced.
AccountSyncer::FolderReport AccountSyncer::syncFolderLocked(const std::string& folder) {
    if (!store_->fetchFolder(accountID_, folder))
        throw SyncError::unknownFolder(folder);
    throw std::logic_error("Folder sync is not available in this build.");
}

} // namespace tolvex
