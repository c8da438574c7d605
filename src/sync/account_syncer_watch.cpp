#include "sync/account_syncer.h"

#include "net/connection_error.h"
#include "platform/async/current_task.h"
#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "platform/async/task_handle.h"
#include "platform/async/thread_pool.h"
#include "sync/session/folder_watch.h"
#include "sync/sync_trace.h"

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace tolvex {

namespace {

bool changedSomething(const AccountSyncer::FolderReport& report) {
    return report.added + report.flagChanges + report.deleted + report.retabbed > 0 || report.wasReset;
}

// Ends the push watch and its connection on a worker of its own; nobody waits for it.
void stopInBackground(FolderWatch watch) {
    ThreadPool::shared().submit([watch = std::move(watch)] {
        try {
            watch.stop();
        } catch (...) {
            // The watch is going away either way; its connection's failure to close matters to nobody.
        }
    });
}

} // namespace

AsyncStream<AccountSyncer::FolderReport> AccountSyncer::watch(RunLoop& loop, const std::string& folder) {
    std::shared_ptr<AccountSyncer> self = shared_from_this();
    auto made = AsyncStream<FolderReport>::make();
    const TaskHandle worker = spawn(loop, runWatch(std::move(self), folder, made.input));
    made.input.onStop([worker] { worker.cancel(); });
    return std::move(made.stream);
}

Task<void> AccountSyncer::runWatch(std::shared_ptr<AccountSyncer> syncer, std::string folder,
                                   AsyncStream<FolderReport>::Input input) {
    std::optional<FolderWatch> pushWatch;
    std::exception_ptr failure;
    try {
        auto syncOnce = [syncer, folder] { return syncer->sync(folder); };

        auto firstSync = syncOnce;
        FolderReport first = co_await onExecutor(std::move(firstSync));
        input.yield(std::move(first));

        auto startWatch = [syncer, folder] { return syncer->session().watch(folder); };
        FolderWatch started = co_await onExecutor(std::move(startWatch));
        pushWatch.emplace(std::move(started));

        // What arrived between the first sync and the watch being up.
        auto catchUpSync = syncOnce;
        FolderReport catchUp = co_await onExecutor(std::move(catchUpSync));
        if (changedSomething(catchUp))
            input.yield(std::move(catchUp));

        for (;;) {
            // Cancelling the worker ends this wait at once through the call's stop token.
            auto nextChange = [changes = pushWatch->changes](std::stop_token stop) {
                return changes && changes->next(std::move(stop));
            };
            const bool changed = co_await onExecutor(std::move(nextChange));
            if (isTaskCancelled())
                break;
            // Only a cancelled reader ends the watch quietly; a push connection that went away is a
            // failure, so the reader can catch up and watch again.
            if (!changed)
                throw ConnectionError(ConnectionError::Kind::network,
                                      "The server stopped reporting changes of " + folder + ".");
            SyncTrace::write([&] { return folder + ": the server signalled a change"; });
            auto signalledSync = syncOnce;
            FolderReport report = co_await onExecutor(std::move(signalledSync));
            input.yield(std::move(report));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (pushWatch)
        stopInBackground(std::move(*pushWatch));
    if (failure)
        input.fail(failure);
    else
        input.finish();
}

} // namespace tolvex
