// Paging the list back into mail that is still only on the server.
#include "app/app_model.h"

#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "sync/account_syncer.h"

namespace tolvex {

void AppModel::loadOlderMail() {
    if (loadingOlder.get() || !hasOlderMail.get()) {
        return;
    }
    std::vector<MailboxPair> pairs = listedFolderPairs();
    if (pairs.empty()) {
        return;
    }
    loadingOlder = true;
    olderTask = spawn(loop(), olderMailTask(shared_from_this(), selectedFolder.get(), std::move(pairs)));
}

Task<void> AppModel::olderMailTask(std::shared_ptr<AppModel> model, std::optional<FolderRef> folder,
                                   std::vector<MailboxPair> pairs) {
    const std::size_t rowsAtStart = model->messages->size();
    for (int pass = 0; pass < olderMailMaxPasses; ++pass) {
        std::int64_t added = 0;
        bool moreRemains = false;
        std::exception_ptr failure;
        for (const MailboxPair& pair : pairs) {
            const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(pair.accountID);
            if (!syncer) {
                continue;
            }
            auto load = [syncer, mailbox = pair.mailbox] {
                return syncer->loadOlder(mailbox, olderMailPageSize);
            };
            try {
                const AccountSyncer::OlderReport report = co_await onExecutor(std::move(load));
                added += report.added;
                moreRemains = moreRemains || !report.reachedStart;
            } catch (...) {
                failure = std::current_exception();
                break;
            }
        }
        if (isTaskCancelled() || model->selectedFolder.get() != folder) {
            break;
        }
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                model->lastError = std::string("Older mail could not be loaded: ") + error.what();
            } catch (...) {
                model->lastError = std::string("Older mail could not be loaded.");
            }
            break;
        }
        model->listLimit.mutate([added](std::int64_t& limit) { limit += added; });
        model->reloadMessageList(true);
        if (!moreRemains || model->messages->size() > rowsAtStart) {
            break;
        }
    }
    if (model->selectedFolder.get() == folder) {
        model->loadingOlder = false;
    }
}

} // namespace tolvex
