// One connected account: its configuration, its syncer (which owns the IMAP session and the SMTP
// transport), its folder list in sidebar order and the handles of its background tasks. Held by the model
// in `runtimes` through a shared pointer; it has no equality. Main thread only.
#pragma once

#include "app/accounts/account_config.h"
#include "platform/async/task_handle.h"
#include "store/records/stored_folder.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class AccountSyncer;
class IMAPSession;

struct AccountRuntime {
    AccountConfig config;
    std::shared_ptr<AccountSyncer> syncer;
    // The syncer's IMAP session (owned by the syncer); closing it ends every connection of the account.
    IMAPSession* session = nullptr;
    std::vector<StoredFolder> folders;

    TaskHandle inboxTask;
    TaskHandle inboxCheckTask;
    TaskHandle backgroundTask;
    TaskHandle snoozeTask;

    // The first folder whose role is "inbox".
    std::optional<std::string> inboxPath() const;
    // The role of the folder with that name; absent when there is no such folder or it has no role.
    std::optional<std::string> folderRole(const std::string& name) const;
    void stopTasks() const;
};

} // namespace tolvex
