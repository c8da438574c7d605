// One connected account: its configuration, its syncer (which owns the IMAP session and the SMTP
// transport), its folder list in sidebar order and the handles of its background tasks. Held by the model
// in `runtimes` through a shared pointer; it has no equality. Main thread only.
#pragma once

#include "app/accounts/account_config.h"
#include "platform/async/task_handle.h"
#include "store/records/stored_folder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

class AccountSyncer;

struct AccountRuntime {
    AccountConfig config;
    std::shared_ptr<AccountSyncer> syncer;
    std::vector<StoredFolder> folders;
    // Closes the account's IMAP session (blocking: call it on a worker). May be empty.
    std::function<void()> closeSession;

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
