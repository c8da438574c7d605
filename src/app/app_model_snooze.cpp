// Snoozing the action targets until a chosen time, with one undo offer.
#include "app/app_model.h"

#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "sync/account_syncer.h"

namespace tolvex {

// Gathers all that snoozeTask needs at the time of the call: the targets grouped by folder, the
// row to move to, and the selection as it stands. The next row is worked out from the selected
// messages and not from the targets. Without targets nothing is started.
void AppModel::snooze(Timestamp until, const std::string& label) {
    const std::vector<StoredMessage> selected = selectedMessages();
    const std::vector<StoredMessage> targets = actionTargets();
    if (targets.empty()) {
        return;
    }
    const std::optional<std::int64_t> next = nextSelectionAfterRemoval(selected);
    // The shared pointer keeps the model alive until the task has ended, even across its waits.
    spawn(loop(), snoozeTask(shared_from_this(), groupByFolder(targets), until, next, selection.get(), label));
}

Task<void> AppModel::snoozeTask(std::shared_ptr<AppModel> model,
                                std::map<FolderKey, std::vector<StoredMessage>> groups, Timestamp until,
                                std::optional<std::int64_t> nextRowID,
                                std::set<std::int64_t> selectionBefore, std::string label) {
    std::vector<UndoOffer::SnoozeUndo> snoozed;
    for (const auto& [key, group] : groups) {
        const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(key.account);
        if (!syncer) {
            continue;
        }
        const double undoWindow = model->undoWindowSeconds();
        // The closure holds its own copies of the group and the syncer pointer, because it runs on
        // the executor and not on the loop.
        auto queue = [syncer, mailbox = key.mailbox, group, until, undoWindow] {
            return syncer->snooze(mailbox, group, until, undoWindow);
        };
        // A failure belongs to one folder: it is shown and the loop goes on with the next one. If
        // there is none, the ticket has been assigned, which the dereference below relies on.
        std::exception_ptr failure;
        std::optional<UndoTicket> ticket;
        try {
            ticket = co_await onExecutor(std::move(queue));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            model->showFailure(failure, "The messages could not be snoozed.");
            continue;
        }
        UndoOffer::SnoozeUndo entry;
        entry.ticket = *ticket;
        for (const StoredMessage& message : group) {
            if (message.messageID) {
                entry.messageIDs.push_back(*message.messageID);
            }
        }
        snoozed.push_back(std::move(entry));
        // The delay outlasts the undo window by half a second: a window of 10 seconds gives 10.5.
        model->startDelayedAccountTask(key.account, model->undoWindowSeconds() + 0.5,
                                       AccountWork::commitChanges);
        model->reloadFolders(key.account);
    }
    if (snoozed.empty()) {
        co_return;
    }
    // The selection may have changed while the task waited; then it is left where it is.
    if (model->selectionUntouchedSince(selectionBefore)) {
        model->selectMessage(nextRowID);
    }
    model->reloadMessageList(true);
    // One offer covers the folders that succeeded. With three folders and one failure it holds two
    // entries, each with its own ticket.
    UndoOffer offer;
    offer.id = newOfferID();
    offer.label = "Snoozed until " + label;
    offer.target.kind = UndoOffer::Target::Kind::snooze;
    offer.target.snooze = std::move(snoozed);
    model->undoOffer = std::move(offer);
}

} // namespace tolvex
