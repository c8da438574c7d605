// Preview texts of listed rows whose body is not stored yet, fetched in small batches as rows come into
// view.
#include "app/app_model.h"

#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "sync/account_syncer.h"

#include <chrono>

namespace tolvex {

// Finds listed rows that lack a preview text and fetches their bodies in the background. A row
// qualifies when it has an id and an empty snippet, is neither downloaded nor marked as failed, is
// within the byte limit or of unknown size, and belongs to an account with a runtime.
// requestPreview queues such a row and starts previewWorker if none is running. The worker takes
// batches from the queue, fetches them folder by folder and reloads the list after each batch.
bool AppModel::PreviewNeeds::operator()(const StoredMessage& message) const {
    return message.snippet.empty() && message.id && !downloaded.contains(*message.id) &&
           !failed.contains(*message.id) && (!message.size || *message.size <= previewByteLimit) &&
           runtimes.contains(message.accountID);
}

AppModel::PreviewNeeds AppModel::previewNeeds() const {
    return {downloadedRows.get(), previewFailed.get(), runtimes.get()};
}

bool AppModel::needsPreview(const StoredMessage& message) const {
    // The model's sets are read only for rows that could need one.
    return message.snippet.empty() && message.id && previewNeeds()(message);
}

void AppModel::requestPreview(const StoredMessage& message) {
    // needsPreview must come first: it makes sure that the id is set before it is dereferenced.
    // The record of requested ids keeps a row that comes into view again from being queued twice.
    if (!needsPreview(message) || previewRequested->contains(*message.id)) {
        return;
    }
    previewRequested.mutate([&](std::set<std::int64_t>& ids) { ids.insert(*message.id); });
    previewQueue.mutate([&](std::vector<StoredMessage>& queue) { queue.push_back(message); });
    if (!previewTask.get()) {
        previewTask = spawn(loop(), previewWorker(weak_from_this()));
    }
}

Task<void> AppModel::previewWorker(std::weak_ptr<AppModel> weak) {
    for (;;) {
        if (const auto model = weak.lock()) {
            if (isTaskCancelled() || model->previewQueue->empty()) {
                // Clearing the handle lets the next request start a new worker. There is no wait
                // between finding the queue empty and this line, so a request made on the loop
                // cannot slip in between and be left unserved.
                model->previewTask = TaskHandle();
                co_return;
            }
        } else {
            co_return;
        }
        // The pause lets requests gather while the user scrolls, so they go out as a batch.
        co_await sleepFor(std::chrono::milliseconds(200));

        // The newest requests first: the rows the user looks at now.
        std::vector<StoredMessage> batch;
        if (const auto model = weak.lock()) {
            model->previewQueue.mutate([&](std::vector<StoredMessage>& queue) {
                while (!queue.empty() && batch.size() < previewBatchSize) {
                    // With 1, 2, 3, 4, 5 queued and room for three, the batch is 5, 4, 3, and 1
                    // and 2 wait for the next round.
                    batch.push_back(std::move(queue.back()));
                    queue.pop_back();
                }
            });
        } else {
            co_return;
        }
        // One prefetch call covers a single mailbox of a single account, hence the grouping.
        const std::map<FolderKey, std::vector<StoredMessage>> groups = groupByFolder(batch);
        for (const auto& [key, group] : groups) {
            std::shared_ptr<AccountSyncer> syncer;
            if (const auto model = weak.lock()) {
                syncer = model->accountSyncer(key.account);
            } else {
                co_return;
            }
            if (!syncer) {
                continue;
            }
            std::vector<std::int64_t> uids;
            for (const StoredMessage& message : group) {
                uids.push_back(message.uid);
            }
            auto prefetch = [syncer, mailbox = key.mailbox, uids](std::stop_token stop) {
                return syncer->prefetchBodiesForUIDs(mailbox, uids, previewByteLimit, stop);
            };
            bool failed = false;
            try {
                const int fetched = co_await onExecutor(std::move(prefetch));
                static_cast<void>(fetched);
            } catch (...) {
                failed = true;
            }
            if (failed) {
                if (const auto model = weak.lock()) {
                    // The exception does not tell which message caused it, so the whole group is
                    // marked and its rows no longer qualify. Queued rows have an id, as
                    // requestPreview checked.
                    model->previewFailed.mutate([&](std::set<std::int64_t>& ids) {
                        for (const StoredMessage& message : group) {
                            ids.insert(*message.id);
                        }
                    });
                }
            }
        }
        if (const auto model = weak.lock()) {
            model->reloadMessageList(true);
        } else {
            co_return;
        }
    }
}

} // namespace tolvex
