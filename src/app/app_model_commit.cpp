// The commit of queued changes after the undo window, and the undo of the current offer.
#include "app/app_model.h"

#include "app/failure_text.h"
#include "platform/ascii_text.h"
#include "platform/async/on_executor.h"
#include "platform/async/sleep_for.h"
#include "platform/async/spawn.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <chrono>

namespace tolvex {

namespace {} // namespace

// Sends an account's queued changes once their undo window has passed, and takes back the action
// behind the current undo offer. The commit holds the model weakly while it waits and replays, so
// either may outlast the model; the result is written back after a second lock. An undo picks its
// coroutine by the kind of offer, runs the syncer's work on the executor and touches the model
// between the awaits. Undone changes other than moves lead back to the commit, this time with no
// delay.
Task<void> AppModel::commitAfterUndoWindow(double delay, std::weak_ptr<AppModel> weak,
                                           std::string accountID) {
    if (delay > 0) {
        const std::chrono::duration<double> wait(delay);
        co_await sleepFor(wait);
    }
    std::shared_ptr<AccountSyncer> syncer;
    std::shared_ptr<MailStore> handle;
    StoreCountCache counts;
    // The strong reference ends with this block. The worker gets its own hold on the syncer and
    // the store and a copy of the counts, so the replay needs nothing from the model.
    if (const auto model = weak.lock()) {
        syncer = model->accountSyncer(accountID);
        handle = model->store.get();
        counts = model->countCache;
    }
    if (!syncer) {
        co_return;
    }
    // The counts the list rebuild reads are taken again on the worker, not on the loop.
    auto replay = [syncer, handle, counts = std::move(counts)]() mutable {
        OutboxResult replayed = syncer->replayPendingChanges(currentTimestamp());
        // Counted after the replay, so the numbers include the rows the replay itself changed.
        if (handle) {
            counts.recount(*handle);
        }
        return std::pair(std::move(replayed), std::move(counts));
    };
    std::optional<OutboxResult> result;
    std::exception_ptr failure;
    try {
        std::pair<OutboxResult, StoreCountCache> done = co_await onExecutor(std::move(replay));
        result = std::move(done.first);
        counts = std::move(done.second);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto model = weak.lock();
    if (!model) {
        co_return;
    }
    if (failure) {
        model->lastError = failureText(failure, "The changes could not be sent.");
        model->status = std::string("Error");
        co_return;
    }
    // The fresh counts go in before the list is reloaded below, because that rebuild reads them.
    model->countCache = std::move(counts);
    // A connection found dead is the account's status; the changes wait for the new session.
    const bool lost =
        result->connectionFailure && model->absorbConnectionFailure(syncer, result->connectionFailure);
    if (!result->rolledBack.empty()) {
        std::string joined;
        for (const std::string& text : result->rolledBack) {
            joined += (joined.empty() ? "" : "\n") + text;
        }
        model->lastError = joined;
    }
    // Changes the server did not take yet are tried again in 10 seconds. After a lost connection
    // no timer is set here, since connectAccount starts a commit of its own once the account is
    // back.
    if (result->willRetry > 0 && !lost) {
        model->startDelayedAccountTask(accountID, 10, AccountWork::commitChanges);
    }
    // Changes are shown from the moment they are queued; a commit changes stored rows only when it gives a
    // change up (its rows shown again, the folder synced).
    if (!result->rolledBack.empty()) {
        model->reloadMessageList(true);
        model->reloadFolders(accountID);
    }
}

void AppModel::undo() {
    // The latest action is the one to take back, also while it is still on its way.
    if (offerInFlight) {
        // The action has no offer yet, so its id is noted and an older offer still on show is left
        // alone.
        undoAskedFor = offerInFlight;
        return;
    }
    if (!undoOffer->has_value()) {
        return;
    }
    // Copied out because the next line clears it. Clearing it before any task starts means a
    // second call finds no offer and cannot undo the same action twice.
    const UndoOffer offer = *undoOffer.get();
    undoOffer = std::nullopt;
    switch (offer.target.kind) {
    case UndoOffer::Target::Kind::changes:
        // The selection is passed as it is now, so the task can tell later whether the user has
        // chosen other rows.
        spawn(loop(), undoChangesTask(offer.target.changes, shared_from_this(), offer, selection.get()));
        break;
    case UndoOffer::Target::Kind::send:
        if (const std::shared_ptr<AccountSyncer> syncer = accountSyncer(offer.target.accountID)) {
            spawn(loop(), cancelSend(syncer, offer.target.send.outgoingID, shared_from_this()));
        }
        break;
    case UndoOffer::Target::Kind::snooze:
        spawn(loop(), undoSnoozeTask(offer.target.snooze, shared_from_this()));
        break;
    }
}

void AppModel::dismissUndoOffer(const std::string& offerID) {
    // A late dismissal that names an older offer leaves the newer one standing.
    if (undoOffer->has_value() && undoOffer.get()->id == offerID) {
        undoOffer = std::nullopt;
    }
}

Task<void> AppModel::undoChangesTask(std::vector<UndoTicket> tickets, std::shared_ptr<AppModel> model,
                                     UndoOffer offer, std::set<std::int64_t> selectionBefore) {
    std::vector<UndoTicket> undone;
    for (const UndoTicket& ticket : tickets) {
        // An account whose connection was lost still gets an offline syncer here, so its queued
        // changes can be taken back while it reconnects.
        const std::shared_ptr<AccountSyncer> syncer = model->actionSyncer(ticket.accountID);
        if (!syncer) {
            continue;
        }
        auto takeBack = [syncer, ticket] { return syncer->undo(ticket); };
        std::exception_ptr failure;
        bool done = false;
        try {
            done = co_await onExecutor(std::move(takeBack));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            model->lastError = failureText(failure, "The change could not be undone.");
            model->status = std::string("Error");
            co_return;
        }
        // False from the syncer means the change was not taken back; such tickets are missing from
        // undone and show up in the final status.
        if (done) {
            undone.push_back(ticket);
        }
    }
    if (undone.empty()) {
        model->status = std::string("Already sent to the server, can't undo");
        co_return;
    }
    // Must come before the selection is restored, because the returned rows are looked up in the
    // reloaded messages.
    model->reloadMessageList(true);
    const bool movesUndone = std::any_of(undone.begin(), undone.end(), [](const UndoTicket& ticket) {
        return ticket.kind == PendingChange::Kind::move;
    });
    // Rows chosen after the undo keep the selection.
    if (movesUndone && model->selectionUntouchedSince(selectionBefore)) {
        std::set<std::int64_t> restored;
        for (const StoredMessage& row : model->messages.get()) {
            // A UID is unique within one mailbox only, so account and mailbox must match too: UID
            // 42 in the inbox is a different message from UID 42 in the archive.
            const bool backAgain = std::any_of(undone.begin(), undone.end(), [&](const UndoTicket& ticket) {
                return ticket.kind == PendingChange::Kind::move && ticket.accountID == row.accountID &&
                       ticket.mailbox == row.mailbox &&
                       std::find(ticket.uids.begin(), ticket.uids.end(), row.uid) != ticket.uids.end();
            });
            if (backAgain && row.id) {
                restored.insert(*row.id);
            }
        }
        model->selection = std::move(restored);
    }
    for (const UndoTicket& ticket : undone) {
        if (ticket.kind != PendingChange::Kind::move && model->runtimes->contains(ticket.accountID)) {
            spawn(model->loop(), commitAfterUndoWindow(0, model, ticket.accountID));
        }
    }
    // Compared with all tickets, including those skipped for want of a syncer: 2 undone of 3 reads
    // as partly undone.
    model->status = undone.size() == tickets.size()
                        ? "Undone: " + lowercasedASCII(offer.label)
                        : std::string("Partly undone: some changes had already been sent");
}

// Unlike undoChangesTask, one failing entry does not end the task, and the list is reloaded
// whatever the outcome.
Task<void> AppModel::undoSnoozeTask(std::vector<UndoOffer::SnoozeUndo> entries,
                                    std::shared_ptr<AppModel> model) {
    std::size_t undone = 0;
    for (const UndoOffer::SnoozeUndo& entry : entries) {
        const std::shared_ptr<AccountSyncer> syncer = model->accountSyncer(entry.ticket.accountID);
        if (!syncer) {
            continue;
        }
        auto takeBack = [syncer, entry] { return syncer->undoSnooze(entry.ticket, entry.messageIDs); };
        try {
            const bool done = co_await onExecutor(std::move(takeBack));
            undone += done ? 1 : 0;
        } catch (...) {
            // Counts as not undone; the next entry is still tried.
        }
    }
    model->reloadMessageList(true);
    model->status = undone == entries.size() ? std::string("Snooze undone")
                                             : std::string("Already moved to Snoozed, can't undo");
}

} // namespace tolvex
