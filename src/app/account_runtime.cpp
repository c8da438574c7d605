/*
 * Looks up folders by a linear scan in list order, so the first match wins, and cancels the
 * account's background work.
 */
#include "app/account_runtime.h"

namespace tolvex {

std::optional<std::string> AccountRuntime::inboxPath() const {
    for (const StoredFolder& folder : folders) {
        if (folder.role == "inbox") {
            return folder.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> AccountRuntime::folderRole(const std::string& name) const {
    for (const StoredFolder& folder : folders) {
        if (folder.name == name) {
            return folder.role;
        }
    }
    return std::nullopt;
}

// Cancels the four task handles; the syncer and its session are not touched here.
void AccountRuntime::stopTasks() const {
    inboxTask.cancel();
    inboxCheckTask.cancel();
    backgroundTask.cancel();
    snoozeTask.cancel();
}

} // namespace tolvex
