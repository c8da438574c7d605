// The one-folder sync of a selected folder that is not an inbox.
#include "app/app_model.h"

#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "platform/log.h"
#include "sync/account_syncer.h"

namespace tolvex {

namespace {

// Syncs the selected folder once on a worker and reloads the list if that folder is still shown
// afterwards. The model is held weakly, so it can go away during the sync; a failure is written to
// the debug log and the list stays as it is.
Task<void> syncFolderOnce(std::shared_ptr<AccountSyncer> syncer, std::string folder,
                          std::weak_ptr<AppModel> weak) {
    auto sync = [syncer, folder] { return syncer->sync(folder); };
    try {
        const AccountSyncer::FolderReport report = co_await onExecutor(std::move(sync));
        static_cast<void>(report);
    } catch (const std::exception& error) {
        Log::debug("Could not sync " + folder + ": " + error.what());
        co_return;
    }
    const auto model = weak.lock();
    if (!model || isTaskCancelled()) {
        co_return;
    }
    const std::optional<FolderRef>& shown = model->selectedFolder.get();
    if (shown && shown->isFolder() && shown->account == syncer->accountID() && shown->name == folder) {
        model->reloadMessageList(true);
    }
}

} // namespace

void AppModel::syncSelectedFolder() {
    // Cancelled before the checks below, so choosing an inbox or a smart mailbox also stops the
    // sync of the folder left behind.
    pushTask->cancel();
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!shown || !shown->isFolder()) {
        return;
    }
    const auto runtime = runtimes->find(shown->account);
    if (runtime == runtimes->end() || !runtime->second->syncer ||
        runtime->second->inboxPath() == shown->name) {
        return;
    }
    status = "Syncing " + shown->name + "...";
    pushTask = spawn(loop(), syncFolderOnce(runtime->second->syncer, shown->name, weak_from_this()));
}

} // namespace tolvex
