// Paging the list back into mail that is still only on the server.
#include "app/app_model.h"

#include "app/new_mail_merge.h"
#include "store/mail_store.h"

#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "sync/account_syncer.h"

namespace tolvex {

// Extends the message list backwards, first from conversations already stored past its end and
// only then from the server. For the server case loadOlderMail sets loadingOlder, which turns away
// further calls, and starts olderMailTask. The task asks each listed folder's syncer for a page in
// every pass and adds what arrived. It repeats until the list has grown, no folder has more, or
// the pass limit is reached; a failure, a cancel or a change of selection ends it early.
void AppModel::loadOlderMail() {
    if (loadingOlder.get() || !hasOlderMail.get()) {
        return;
    }
    std::vector<MailboxPair> pairs = listedFolderPairs();
    if (pairs.empty()) {
        return;
    }
    // Conversations stored behind the list come first, without the server.
    if (storedPastList) {
        if (!NewMailMerge::appendStored(*this, olderMailPageSize)) {
            listLimit.mutate([](std::int64_t& limit) { limit += olderMailPageSize; });
            reloadMessageList(true);
        }
        return;
    }
    loadingOlder = true;
    olderTask = spawn(loop(), olderMailTask(shared_from_this(), selectedFolder.get(), std::move(pairs)));
}

Task<void> AppModel::olderMailTask(std::shared_ptr<AppModel> model, std::optional<FolderRef> folder,
                                   std::vector<MailboxPair> pairs) {
    // Messages can arrive without adding a row to the list. With 100 rows at the start, a pass
    // that stores 40 messages but still leaves 100 rows is followed by another; 101 rows end the
    // loop.
    const std::size_t rowsAtStart = model->messages->size();
    for (int pass = 0; pass < olderMailMaxPasses; ++pass) {
        // Where each folder's window reached before the pass: the rows below it are the pass's.
        std::vector<std::optional<std::int64_t>> lowBefore;
        if (const std::shared_ptr<MailStore> store = model->store.get()) {
            for (const MailboxPair& pair : pairs) {
                std::optional<StoredFolder> stored;
                try {
                    stored = store->fetchFolder(pair.accountID, pair.mailbox);
                } catch (const std::exception&) {
                    stored.reset();
                }
                // Each pair gets an entry, in the order of pairs, so a folder that cannot be read
                // yields an empty one instead of shifting those after it. This has to happen
                // before loadOlder runs.
                lowBefore.push_back(stored ? stored->windowLow : std::nullopt);
            }
        }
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
                // One folder with mail left is enough to allow another pass; a pair without a
                // syncer has no say.
                moreRemains = moreRemains || !report.reachedStart;
            } catch (...) {
                failure = std::current_exception();
                break;
            }
        }
        // Checked before the failure is reported, so an error that arrives after the user has
        // moved to another folder does not set lastError.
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
        if (added > 0 && !NewMailMerge::appendFetched(*model, pairs, lowBefore, added)) {
            model->reloadMessageList(true);
        }
        if (!moreRemains || model->messages->size() > rowsAtStart) {
            break;
        }
    }
    // Cancel, failure and success all leave the loop by break and so come through here.
    if (model->selectedFolder.get() == folder) {
        model->loadingOlder = false;
    }
}

} // namespace tolvex
