/*
 * Holds the parts of the account's sync engine that the other operations build on: its guarded
 * fields, the folder listing, the entry points of a folder sync and the checked selection of a
 * folder. A sync takes the session lock and passes control to syncFolderLocked. Two fields record
 * the selection: the folder last selected, and the folder whose UIDVALIDITY was found to agree
 * with the store. The second counts only while both name the same folder, so a change of selection
 * clears it.
 */
#include "sync/account_syncer.h"

#include "store/mail_store.h"

#include <stdexcept>
#include <utility>

namespace tolvex {

AccountSyncer::SyncError::SyncError(Kind kind, std::string folder, std::int64_t uid)
    : std::runtime_error("The operation couldn't be completed."), kind_(kind), folder_(std::move(folder)),
      uid_(uid) {}

AccountSyncer::AccountSyncer(std::string accountID, std::shared_ptr<MailStore> store,
                             std::unique_ptr<IMAPSession> session, MailHTMLPipeline pipeline,
                             int initialWindow, std::unique_ptr<SMTPTransport> smtp, bool saveSentCopy)
    : accountID_(std::move(accountID)), store_(std::move(store)), session_(std::move(session)),
      pipeline_(std::move(pipeline)), initialWindow_(initialWindow), smtp_(std::move(smtp)),
      saveSentCopy_(saveSentCopy) {
    // Tests the members because the parameters have been moved from by now and are null. A null
    // transport is let through.
    if (!store_ || !session_)
        throw std::invalid_argument("An account syncer needs a store and a session.");
}

AccountSyncer::~AccountSyncer() = default;

std::optional<std::string> AccountSyncer::selectedFolder() const {
    const std::lock_guard guard(fieldsMutex_);
    return selectedFolder_;
}

// Gives a copy made under the mutex, so a caller can walk it while another worker adds a folder.
std::set<std::string> AccountSyncer::tabbedFolders() const {
    const std::lock_guard guard(fieldsMutex_);
    return tabbedFolders_;
}

int AccountSyncer::arrivalRetries() const {
    const std::lock_guard guard(fieldsMutex_);
    return arrivalRetries_;
}

std::chrono::milliseconds AccountSyncer::arrivalRetryDelay() const {
    const std::lock_guard guard(fieldsMutex_);
    return arrivalRetryDelay_;
}

void AccountSyncer::setSelectedFolder(std::optional<std::string> folder) {
    const std::lock_guard guard(fieldsMutex_);
    selectedFolder_ = std::move(folder);
    // Cleared even when the same folder is selected again, so whoever verifies a select must
    // record that after this call.
    verifiedFolder_.reset();
}

void AccountSyncer::addTabbedFolder(const std::string& folder) {
    const std::lock_guard guard(fieldsMutex_);
    tabbedFolders_.insert(folder);
}

void AccountSyncer::releaseSession() {
    sessionLock_.unlock();
}

void AccountSyncer::setArrivalRetries(int count, std::chrono::milliseconds delay) {
    const std::lock_guard guard(fieldsMutex_);
    arrivalRetries_ = count;
    arrivalRetryDelay_ = delay;
}

std::vector<StoredFolder> AccountSyncer::refreshFolders() {
    // The lock covers the listing only; the store work below needs no server.
    sessionLock_.lock(false);
    std::vector<RemoteFolder> listed;
    try {
        listed = session_->listFolders();
    } catch (...) {
        // Without this release a failed listing would leave the lock held and every later session
        // operation waiting.
        releaseSession();
        throw;
    }
    releaseSession();

    // An empty answer never deletes folders.
    if (!listed.empty()) {
        std::set<std::string> names;
        std::vector<StoredFolder> folders;
        folders.reserve(listed.size());
        for (const RemoteFolder& remote : listed) {
            // Folders that can't be selected are named here too, so the pruning below keeps them
            // and they are stored with that mark.
            names.insert(remote.name);
            StoredFolder folder;
            folder.accountID = accountID_;
            folder.name = remote.name;
            if (remote.role)
                folder.role = std::string(toRaw(*remote.role));
            folder.selectable = remote.selectable;
            folders.push_back(std::move(folder));
        }
        store_->pruneFolders(accountID_, names);
        store_->saveFolders(folders);
    }
    return store_->fetchFolders(accountID_);
}

AccountSyncer::FolderReport AccountSyncer::sync(const std::string& folder) {
    return exclusive(false, [&] { return syncFolderLocked(folder); });
}

// Works from the folder list as stored when the call starts. Other session work can run between
// two folders, since the lock is released after each. If one sync throws, the reports gathered so
// far are lost with it, though what those syncs stored remains.
std::vector<AccountSyncer::FolderReport>
AccountSyncer::syncFoldersWithRoles(const std::set<FolderRole>& roles) {
    std::vector<FolderReport> reports;
    if (roles.empty())
        return reports;
    for (const StoredFolder& folder : store_->fetchFolders(accountID_)) {
        if (!folder.selectable || !folder.role)
            continue;
        // A stored role that matches no known value is passed over like a missing one.
        const std::optional<FolderRole> role = fromRaw<FolderRole>(*folder.role);
        if (!role || !roles.contains(*role))
            continue;
        reports.push_back(sync(folder.name));
    }
    return reports;
}

// Verification is forgotten first, then the server selects, then the selection is noted and only
// then compared with the store. If the select throws, selectedFolder_ still names the earlier
// folder, but nothing counts as verified, so ensureSelectedVerified will select again.
FolderStatus AccountSyncer::selectVerified(const std::string& folder) {
    // A failed select leaves no folder selected on the server.
    forgetVerifiedSelection();
    const FolderStatus status = session_->select(folder);
    setSelectedFolder(folder);
    const std::optional<StoredFolder> stored = store_->fetchFolder(accountID_, folder);
    // A folder that isn't stored, or has no stored UIDVALIDITY, has nothing to contradict and
    // passes. With 7 stored, an answer of 7 passes too, while 9 starts the folder over and throws.
    if (!stored || !stored->uidValidity ||
        *stored->uidValidity == static_cast<std::int64_t>(status.uidValidity)) {
        // The mutex is taken only here because setSelectedFolder locks it as well and it isn't
        // recursive.
        const std::lock_guard guard(fieldsMutex_);
        verifiedFolder_ = folder;
        return status;
    }
    restartRenumberedFolder(folder);
    throw SyncError::folderRenumbered(folder);
}

void AccountSyncer::forgetVerifiedSelection() {
    const std::lock_guard guard(fieldsMutex_);
    verifiedFolder_.reset();
}

void AccountSyncer::markSelectionVerified(const std::string& folder) {
    const std::lock_guard guard(fieldsMutex_);
    // Does nothing when another folder is selected, so a late call can't vouch for the wrong one.
    if (selectedFolder_ == folder)
        verifiedFolder_ = folder;
}

bool AccountSyncer::isSelectionVerified(const std::string& folder) const {
    const std::lock_guard guard(fieldsMutex_);
    // An empty optional equals no name, so this is false until a select has been verified.
    return verifiedFolder_ == folder && selectedFolder_ == folder;
}

// Drops the folder status, so a caller that needs the server's counts calls selectVerified itself.
// The renumbering error passes through.
void AccountSyncer::ensureSelectedVerified(const std::string& folder) {
    if (!isSelectionVerified(folder))
        selectVerified(folder);
}

} // namespace tolvex
