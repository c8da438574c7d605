// The per-account background loops: the inbox watch, the inbox re-check, the Sent folder sync, the
// snoozed-mail return with the outbox flush, the selected folder's watch and delayed account work.
#include "app/app_model.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"

#include <algorithm>
#include <chrono>

namespace tolvex {

namespace {

// Network and store work is handed to an executor by coroutines on the model's run loop, which
// apply the results to the model. The start methods cancel the task held in their slot before
// spawning the next, so a slot follows one loop at a time. Each loop holds the model weakly and
// locks it only between waits, so a sleeping loop does not keep it alive. Failed syncs go to
// absorbConnectionFailure, which sorts lost connections from other errors. Inbox work also checks
// that its runtime is still the registered one before it goes on.
constexpr auto inboxCheckInterval = std::chrono::seconds(5);
constexpr auto backgroundSyncInterval = std::chrono::seconds(180);
constexpr auto snoozeReturnInterval = std::chrono::seconds(60);
constexpr int selectedPrefetchCount = 20;
constexpr std::int64_t prefetchByteLimit = 1'000'000;

Timestamp currentTime() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// One sync of the folder on the executor; nothing when it fails (the next round tries again). A lost
// connection is handed to the model, which connects the account again.
Task<std::optional<AccountSyncer::FolderReport>>
syncQuietly(std::shared_ptr<AccountSyncer> syncer, std::string folder, std::weak_ptr<AppModel> weak) {
    std::optional<AccountSyncer::FolderReport> synced;
    std::exception_ptr failure;
    try {
        // Captures by value, so the job owns its syncer and folder name while it runs on the
        // executor.
        auto sync = [syncer, folder] { return syncer->sync(folder); };
        AccountSyncer::FolderReport report = co_await onExecutor(std::move(sync));
        synced = std::move(report);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    if (failure && !isTaskCancelled()) {
        if (const std::shared_ptr<AppModel> model = weak.lock()) {
            model->absorbConnectionFailure(syncer, failure);
        }
    }
    co_return synced;
}

} // namespace

// Indexes the table with the attempt number: 0 gives 15 seconds, 1 gives 30, 3 gives 120. From 4
// on, and for a negative number, the wait is 300 seconds, so the table is never read out of range.
RunLoop::Duration AppModel::watchRestartDelay(int attempt) {
    static constexpr int waits[] = {15, 30, 60, 120};
    return std::chrono::seconds(attempt >= 0 && attempt < 4 ? waits[attempt] : 300);
}

// Compares the pointer as well as the address. If the account was connected again under the same
// address, the map holds a new runtime, and a loop still carrying the old one gets false and
// stops.
bool AppModel::isRegistered(const std::shared_ptr<AccountRuntime>& runtime) const {
    const auto found = runtimes->find(runtime->config.email);
    return found != runtimes->end() && found->second == runtime;
}

void AppModel::reloadFolders(const std::string& accountID) {
    const std::shared_ptr<MailStore> handle = store.get();
    if (!handle || !findAccount(accountID)) {
        return;
    }
    std::vector<StoredFolder> folders;
    try {
        folders = handle->fetchFolders(accountID);
    } catch (const std::exception&) {
    }
    // Dropped before anything is stored, so folders that can't be opened appear neither in the
    // lists nor in the unread counts below.
    std::erase_if(folders, [](const StoredFolder& folder) { return !folder.selectable; });
    // Stable, so folders with equal sort keys keep the order in which the store returned them.
    std::stable_sort(folders.begin(), folders.end(), [](const StoredFolder& a, const StoredFolder& b) {
        return folderSortKey(a) < folderSortKey(b);
    });
    accountFolderLists.mutate([&](auto& lists) { lists[accountID] = folders; });
    if (const auto found = runtimes->find(accountID); found != runtimes->end()) {
        const std::shared_ptr<AccountRuntime> runtime = found->second;
        // The map itself does not change, only the runtime it points to, which is why the lambda
        // ignores its argument. The runtime needs this list too, not just accountFolderLists.
        runtimes.mutate([&](Runtimes&) { runtime->folders = folders; });
    }
    for (const StoredFolder& folder : folders) {
        std::int64_t count = 0;
        try {
            count = handle->countUnread(accountID, folder.name);
        } catch (const std::exception&) {
        }
        unread.mutate([&](auto& counts) { counts[FolderRef::folder(accountID, folder.name)] = count; });
    }
    // Comes after the loop so that the combined counts are refreshed once, from the new folder
    // numbers.
    refreshSmartMailboxCounts();
}

// The old watch is cancelled even when the runtime has no inbox path; in that case none replaces
// it. The attempt number only sets the wait after a failure, not the start of the watch itself.
void AppModel::startInboxWatch(const std::shared_ptr<AccountRuntime>& runtime, int attempt) {
    runtime->inboxTask.cancel();
    const std::optional<std::string> inbox = runtime->inboxPath();
    if (!inbox) {
        return;
    }
    runtime->inboxTask = spawn(loop(), watchInboxTask(runtime->syncer, *inbox, weak_from_this(), runtime,
                                                      attempt, runtime->config.email));
}

void AppModel::startInboxCheck(const std::shared_ptr<AccountRuntime>& runtime) {
    runtime->inboxCheckTask.cancel();
    const std::optional<std::string> inbox = runtime->inboxPath();
    if (!inbox) {
        return;
    }
    runtime->inboxCheckTask =
        spawn(loop(), inboxCheckLoop(weak_from_this(), runtime, runtime->syncer, *inbox));
}

void AppModel::startBackgroundSync(const std::shared_ptr<AccountRuntime>& runtime) {
    runtime->backgroundTask.cancel();
    runtime->backgroundTask = spawn(loop(), backgroundFolderLoop(runtime->syncer, weak_from_this()));
}

void AppModel::startSnoozeReturn(const std::shared_ptr<AccountRuntime>& runtime) {
    runtime->snoozeTask.cancel();
    runtime->snoozeTask =
        spawn(loop(), snoozeReturnLoop(runtime->syncer, weak_from_this(), runtime->config.email));
}

void AppModel::syncSelectedFolder() {
    // Cancelled before the checks, so choosing nothing, a selection that is not a folder, or an
    // inbox also ends the watch of the folder selected before.
    pushTask->cancel();
    const std::optional<FolderRef> selected = selectedFolder.get();
    if (!selected || !selected->isFolder()) {
        return;
    }
    const auto found = runtimes->find(selected->account);
    // The inbox already has its own watch from startInboxWatch, so a second one is not opened for
    // it.
    if (found == runtimes->end() || found->second->inboxPath() == selected->name) {
        return;
    }
    status = "Syncing " + selected->name + "...";
    pushTask =
        spawn(loop(), watchSelectedFolderTask(found->second->syncer, selected->name, weak_from_this()));
}

// The spawned task is not kept in a slot, so starting one piece of work does not cancel another.
// An account without a runtime gets no task.
void AppModel::startDelayedAccountTask(const std::string& accountID, double seconds, AccountWork work) {
    if (!runtimes->contains(accountID)) {
        return;
    }
    spawn(loop(), accountWorkTask(weak_from_this(), accountID, seconds, work));
}

// Parameters are taken by value because a coroutine outlives the call that starts it; references
// could dangle after the first suspension. The stream ending normally finishes the task for good.
// Only an exception leads to the catch-up sync, the wait and a new watch.
Task<void> AppModel::watchInboxTask(std::shared_ptr<AccountSyncer> syncer, std::string inbox,
                                    std::weak_ptr<AppModel> weak, std::shared_ptr<AccountRuntime> runtime,
                                    int attempt, std::string address) {
    RunLoop& here = currentRunLoop();
    AsyncStream<AccountSyncer::FolderReport> reports = syncer->watch(here, inbox);
    try {
        for (;;) {
            std::optional<AccountSyncer::FolderReport> report = co_await reports.next();
            if (!report) {
                co_return;
            }
            const std::shared_ptr<AppModel> model = weak.lock();
            if (!model) {
                co_return;
            }
            model->handleNewMail(*report, runtime, inbox);
        }
    } catch (const std::exception&) {
        // A failed watch: caught up below, then started again.
    }

    {
        // Locked in a block of its own so that the strong reference is gone before the sync below
        // suspends. A cancelled task or a replaced runtime must not restart the watch.
        const std::shared_ptr<AppModel> model = weak.lock();
        if (!model || isTaskCancelled() || !model->isRegistered(runtime)) {
            co_return;
        }
    }
    // Mail may have arrived while the watch was down, so the folder is synced once before the wait
    // rather than after it.
    Task<std::optional<AccountSyncer::FolderReport>> catchUp = syncQuietly(syncer, inbox, weak);
    const std::optional<AccountSyncer::FolderReport> caughtUp = co_await std::move(catchUp);
    if (caughtUp) {
        if (const std::shared_ptr<AppModel> model = weak.lock()) {
            std::int64_t count = 0;
            if (const std::shared_ptr<MailStore> handle = model->store.get()) {
                try {
                    count = handle->countUnread(address, inbox);
                } catch (const std::exception&) {
                }
            }
            model->unread.mutate([&](auto& counts) { counts[FolderRef::folder(address, inbox)] = count; });
            model->refreshSmartMailboxCounts();
            model->reloadMessageList(true);
        }
    }
    const RunLoop::Duration wait = watchRestartDelay(attempt);
    co_await sleepFor(wait);
    // Checked again because the account may have been removed or replaced during the sync or the
    // wait, which can last 300 seconds.
    const std::shared_ptr<AppModel> model = weak.lock();
    if (model && !isTaskCancelled() && model->isRegistered(runtime)) {
        // startInboxWatch cancels the runtime's inboxTask, which is the task running here, so this
        // has to stay the last step. The raised attempt lengthens the next wait, for example from
        // 15 to 30 seconds.
        model->startInboxWatch(runtime, attempt + 1);
    }
}

Task<void> AppModel::inboxCheckLoop(std::weak_ptr<AppModel> weak, std::shared_ptr<AccountRuntime> runtime,
                                    std::shared_ptr<AccountSyncer> syncer, std::string inbox) {
    while (!isTaskCancelled()) {
        // Sleeps first, so the first check comes five seconds after the start. The next wait
        // begins only when a sync has finished, so checks in this loop never overlap.
        co_await sleepFor(inboxCheckInterval);
        {
            const std::shared_ptr<AppModel> model = weak.lock();
            if (isTaskCancelled() || !model || !model->isRegistered(runtime)) {
                co_return;
            }
        }
        Task<std::optional<AccountSyncer::FolderReport>> check = syncQuietly(syncer, inbox, weak);
        const std::optional<AccountSyncer::FolderReport> checked = co_await std::move(check);
        const std::shared_ptr<AppModel> model = weak.lock();
        // An empty result means the sync failed and is skipped like an unchanged folder; the loop
        // simply goes round again.
        if (model && checked && checked->check != AccountSyncer::FolderReport::Check::unchanged) {
            model->handleNewMail(*checked, runtime, inbox);
        }
    }
}

// Syncs at once and then waits, so the first round does not have to sit out the interval. The
// message list is reloaded only if some report shows mail added or deleted.
Task<void> AppModel::backgroundFolderLoop(std::shared_ptr<AccountSyncer> syncer,
                                          std::weak_ptr<AppModel> weak) {
    while (!isTaskCancelled()) {
        try {
            auto syncSent = [syncer] { return syncer->syncFoldersWithRoles({FolderRole::sent}); };
            const std::vector<AccountSyncer::FolderReport> reports = co_await onExecutor(std::move(syncSent));
            const bool changed = std::any_of(reports.begin(), reports.end(), [](const auto& report) {
                return report.added > 0 || report.deleted > 0;
            });
            if (const std::shared_ptr<AppModel> model = weak.lock(); model && changed) {
                model->reloadMessageList(true);
            }
        } catch (const std::exception&) {
            if (const std::shared_ptr<AppModel> model = weak.lock(); model && !isTaskCancelled()) {
                model->absorbConnectionFailure(syncer, std::current_exception());
            }
        }
        co_await sleepFor(backgroundSyncInterval);
    }
}

Task<void> AppModel::snoozeReturnLoop(std::shared_ptr<AccountSyncer> syncer, std::weak_ptr<AppModel> weak,
                                      std::string address) {
    while (!isTaskCancelled()) {
        try {
            // The time is read when the job runs, so each round compares against the present
            // moment.
            auto wake = [syncer] { return syncer->wakeDueSnoozes(currentTime()); };
            const int returned = co_await onExecutor(std::move(wake));
            if (const std::shared_ptr<AppModel> model = weak.lock(); model && returned > 0) {
                model->status = returned == 1 ? std::string("A snoozed message is back")
                                              : std::to_string(returned) + " snoozed messages are back";
                model->reloadFolders(address);
                model->reloadMessageList(true);
            }
        } catch (const std::exception&) {
        }
        // Stands outside the try block, so the outbox is flushed even if waking the snoozed mail
        // failed. It is spawned rather than awaited, with no delay, so a slow flush does not hold
        // up this loop.
        if (const std::shared_ptr<AppModel> model = weak.lock();
            model && model->runtimes->contains(address)) {
            spawn(model->loop(), accountWorkTask(weak, address, 0, AccountWork::flushOutbox));
        }
        co_await sleepFor(snoozeReturnInterval);
    }
}

// Unlike the inbox watch, this one does not restart itself after a failure; syncSelectedFolder has
// to start it again.
Task<void> AppModel::watchSelectedFolderTask(std::shared_ptr<AccountSyncer> syncer, std::string folder,
                                             std::weak_ptr<AppModel> weak) {
    RunLoop& here = currentRunLoop();
    AsyncStream<AccountSyncer::FolderReport> reports = syncer->watch(here, folder);
    try {
        for (;;) {
            std::optional<AccountSyncer::FolderReport> report = co_await reports.next();
            if (!report) {
                co_return;
            }
            {
                // The block releases the model before the prefetch suspends. The list is reloaded
                // here first, so new messages show before their bodies are fetched.
                const std::shared_ptr<AppModel> model = weak.lock();
                if (!model) {
                    co_return;
                }
                model->reloadMessageList(true);
                model->status = report->added >= 1 ? std::to_string(report->added) + " new in " + folder
                                                   : folder + " up to date";
            }
            int fetched = 0;
            try {
                // Takes a stop token and hands it to the prefetch, so the job can be told to stop
                // part-way.
                auto prefetch = [syncer, folder](std::stop_token stop) {
                    return syncer->prefetchNewestBodies(folder, selectedPrefetchCount, prefetchByteLimit,
                                                        std::move(stop));
                };
                // Has its own try block so that a failed prefetch does not end the watch. The
                // count then stays 0 and the second reload is skipped.
                fetched = co_await onExecutor(std::move(prefetch));
            } catch (const std::exception&) {
            }
            const std::shared_ptr<AppModel> model = weak.lock();
            if (model && fetched > 0 && !isTaskCancelled()) {
                model->reloadMessageList(true);
            }
        }
    } catch (const std::exception& error) {
        if (const std::shared_ptr<AppModel> model = weak.lock()) {
            // Cleared for either kind of failure, so the folder does not go on waiting for a first
            // sync that has failed.
            model->folderAwaitingFirstSync = false;
            // A lost connection is the account's status, not an error of this folder.
            if (!model->absorbConnectionFailure(syncer, std::current_exception())) {
                model->lastError = std::string(error.what());
                model->status = "Error";
            }
        }
    }
}

// Any kind of work other than flushOutbox takes the commit path. Both paths receive the delay and
// do their own waiting.
Task<void> AppModel::accountWorkTask(std::weak_ptr<AppModel> weak, std::string accountID, double seconds,
                                     AccountWork work) {
    if (work == AccountWork::flushOutbox) {
        co_await flushOutbox(weak, accountID, seconds);
    } else {
        Task<void> commit = commitAfterUndoWindow(seconds, weak, accountID);
        co_await commit;
    }
}

} // namespace tolvex
