// Archive, trash, move, delete permanently, flag and mark read on the selected rows, with one undo offer.
#include "app/app_model.h"

#include "app/failure_text.h"
#include "platform/async/on_executor.h"
#include "platform/async/spawn.h"
#include "platform/random_uuid.h"
#include "platform/user_defaults.h"
#include "sync/account_syncer.h"

#include <algorithm>

namespace tolvex {

namespace {

// Turns the selected rows into mail changes and offers one undo for them. An action is expanded
// from rows to whole conversations, grouped by folder, and queued through each account's syncer in
// a coroutine, which then updates the list, publishes the undo offer and schedules the commit. The
// offer's id links these stages: it is marked as in flight before the coroutine starts and landed
// at its end, so an undo asked for in between can still be carried out. The toggles and the delete
// command choose an action from the state of the messages and hand it to the same path.
bool takesRowsAway(const MailAction& action) {
    return action.kind == MailAction::Kind::archive || action.kind == MailAction::Kind::trash ||
           action.kind == MailAction::Kind::move || action.kind == MailAction::Kind::deletePermanently;
}

} // namespace

// Values outside 5 to 300 fall back to 10 seconds: 4 and 301 both give 10, while 5 and 300 are
// kept. NaN fails both comparisons and gives 10 too.
double AppModel::undoWindowSeconds() const {
    const double seconds = defaults().doubleForKey("undoWindowSeconds");
    return seconds >= 5 && seconds <= 300 ? seconds : 10;
}

// A row stands for its conversation, so there can be more targets than selected rows: two rows
// with conversations of three and one messages give four targets.
std::vector<StoredMessage> AppModel::actionTargets() const {
    std::vector<StoredMessage> targets;
    for (const StoredMessage& row : selectedMessages()) {
        for (StoredMessage& message : conversationMessages(row)) {
            targets.push_back(std::move(message));
        }
    }
    return targets;
}

// Prefers the row just below the lowest selected one, then the row just above the highest. With
// rows 10, 20, 30, 40, 50, selecting 20 and 40 gives 50, and selecting 40 and 50 gives 30. If
// every row is selected, or none of the selected ones is listed, there is no next row.
std::optional<std::int64_t>
AppModel::nextSelectionAfterRemoval(const std::vector<StoredMessage>& selected) const {
    std::set<std::int64_t> ids;
    for (const StoredMessage& message : selected) {
        if (message.id) {
            ids.insert(*message.id);
        }
    }
    const ListedMessages& rows = messages.get();
    std::optional<std::size_t> first;
    std::optional<std::size_t> last;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        if (rows[position].id && ids.contains(*rows[position].id)) {
            // value_or keeps the first match once it is set, while `last` moves on with each
            // match.
            first = first.value_or(position);
            last = position;
        }
    }
    if (!last) {
        return std::nullopt;
    }
    for (std::size_t position = *last + 1; position < rows.size(); ++position) {
        if (!rows[position].id || !ids.contains(*rows[position].id)) {
            return rows[position].id;
        }
    }
    // The test for zero must come first: the position is unsigned, and subtracting one from zero
    // would wrap round.
    return *first == 0 ? std::nullopt : rows[*first - 1].id;
}

void AppModel::perform(const MailAction& action) {
    const std::vector<StoredMessage> selected = selectedMessages();
    const std::vector<StoredMessage> targets = actionTargets();
    if (targets.empty()) {
        return;
    }
    ActionRun run;
    run.undoWindow = undoWindowSeconds();
    run.rowsLeave = takesRowsAway(action);
    run.selectNext = true;
    // Worked out now, while the rows are still in the list; once they have left it their neighbour
    // can no longer be found.
    run.nextRowID = run.rowsLeave ? nextSelectionAfterRemoval(selected) : std::optional<std::int64_t>();
    run.selectionBefore = selection.get();
    // The label counts rows as the user sees them, so a conversation of five messages counts as
    // one.
    run.countedRows = selected.size();
    run.offerID = newOfferID();
    offerInFlight = run.offerID;
    spawn(loop(), applyActionTask(shared_from_this(), groupByFolder(targets), action, std::move(run)));
}

// Ids are compared because a second action may start before the first has ended. If A lands while
// B is in flight, B's mark stays.
void AppModel::landInFlightOffer(const std::string& offerID) {
    if (offerInFlight == offerID) {
        offerInFlight = std::nullopt;
    }
    if (undoAskedFor == offerID) {
        undoAskedFor = std::nullopt;
        // There may be no offer with this id, for instance when nothing could be queued or the
        // messages were deleted permanently. The request for undo is then dropped.
        if (undoOffer->has_value() && undoOffer.get()->id == offerID) {
            undo();
        }
    }
}

// True if nothing new has been selected: from {3, 4, 5}, both {3, 5} and an empty selection count
// as untouched, while {3, 9} does not. std::includes needs sorted ranges, which std::set provides.
bool AppModel::selectionUntouchedSince(const std::set<std::int64_t>& before) const {
    const std::set<std::int64_t>& now = selection.get();
    return std::includes(before.begin(), before.end(), now.begin(), now.end());
}

Task<void> AppModel::applyActionTask(std::shared_ptr<AppModel> model,
                                     std::map<FolderKey, std::vector<StoredMessage>> groups,
                                     MailAction action, ActionRun run) {
    // The map's order is account id, then mailbox name.
    std::vector<UndoTicket> tickets;
    std::vector<std::string> errors;
    for (const auto& [key, group] : groups) {
        // An account whose connection was lost queues the change for its reconnect.
        const std::shared_ptr<AccountSyncer> syncer = model->actionSyncer(key.account);
        // An account without a syncer adds an error and is skipped; the other folders are still
        // handled.
        if (!syncer) {
            const std::optional<AccountConfig> account = model->findAccount(key.account);
            errors.push_back((account ? account->email : key.account) +
                             " is not connected yet. Try again in a moment.");
            continue;
        }
        std::vector<std::int64_t> uids;
        for (const StoredMessage& message : group) {
            uids.push_back(message.uid);
        }
        // The lambda runs on another executor, so it holds its own copies and shares ownership of
        // the syncer.
        auto queue = [syncer, action, mailbox = key.mailbox, uids, undoWindow = run.undoWindow] {
            return syncer->queueAction(action, mailbox, uids, undoWindow);
        };
        std::exception_ptr failure;
        try {
            UndoTicket ticket = co_await onExecutor(std::move(queue));
            tickets.push_back(std::move(ticket));
        } catch (...) {
            // Kept for after the handler, where it becomes text. One failed folder does not end
            // the loop, so errors and tickets can both exist after it.
            failure = std::current_exception();
        }
        if (failure) {
            errors.push_back(failureText(failure, "The action failed."));
        }
    }
    if (!errors.empty()) {
        std::string joined;
        for (const std::string& error : errors) {
            joined += (joined.empty() ? "" : "\n") + error;
        }
        model->lastError = joined;
    }
    // With nothing queued there is nothing to show or undo, but the offer must still be landed, or
    // it would stay marked as in flight.
    if (tickets.empty()) {
        model->landInFlightOffer(run.offerID);
        co_return;
    }
    // A row the user picked while the changes were being queued wins over the neighbour computed
    // earlier.
    if (run.rowsLeave && run.selectNext && model->selectionUntouchedSince(run.selectionBefore)) {
        model->selectMessage(run.nextRowID);
    }
    // Marked and flagged messages keep their place in the list, so only those rows are passed on
    // to be shown anew. The other actions reload the list.
    if (action.kind == MailAction::Kind::markRead || action.kind == MailAction::Kind::flag) {
        std::vector<StoredMessage> marked;
        for (const auto& [key, group] : groups) {
            marked.insert(marked.end(), group.begin(), group.end());
        }
        Task<void> showing = showRowsChange(model, std::move(marked));
        co_await showing;
    } else {
        model->reloadMessageList(true);
    }
    const std::string label = makeUndoLabel(action, run.countedRows);
    // A permanent deletion gets no undo offer; its label goes to the status line instead.
    if (action.kind == MailAction::Kind::deletePermanently) {
        model->status = label;
    } else {
        UndoOffer offer;
        offer.id = run.offerID;
        offer.label = label;
        offer.target.kind = UndoOffer::Target::Kind::changes;
        // A single offer carries the tickets of all folders that were queued, even across
        // accounts.
        offer.target.changes = tickets;
        model->undoOffer = std::move(offer);
    }
    std::map<std::string, bool> accountsWithMoves;
    for (const UndoTicket& ticket : tickets) {
        // A missing entry starts as false, and one move is enough to make it true: a flag ticket
        // and a move ticket of the same account give true.
        accountsWithMoves[ticket.accountID] =
            accountsWithMoves[ticket.accountID] || ticket.kind == PendingChange::Kind::move;
    }
    for (const auto& [account, hasMove] : accountsWithMoves) {
        // Moves are committed half a second after the undo window has passed, so 10 seconds become
        // 10.5. Accounts without a move start with no delay.
        model->startDelayedAccountTask(account, hasMove ? run.undoWindow + 0.5 : 0, AccountWork::commitChanges);
    }
    // This has to follow the assignment of undoOffer: if undo was asked for meanwhile, landing
    // calls undo() only when it finds the offer there.
    model->landInFlightOffer(run.offerID);
}

std::string AppModel::makeUndoLabel(const MailAction& action, std::size_t count) {
    // The leading space belongs to the count, so the label reads well without it: one row gives
    // "Archived", three give "Archived 3 messages".
    const std::string countPart = count == 1 ? std::string() : " " + std::to_string(count) + " messages";
    switch (action.kind) {
    case MailAction::Kind::markRead:
        return "Marked" + countPart + (action.on ? " as read" : " as unread");
    case MailAction::Kind::flag:
        return (action.on ? "Flagged" : "Unflagged") + countPart;
    case MailAction::Kind::move:
        return "Moved" + countPart + " to " + action.to;
    case MailAction::Kind::archive:
        return "Archived" + countPart;
    case MailAction::Kind::trash:
        return "Moved" + countPart + " to Trash";
    case MailAction::Kind::deletePermanently:
        return count == 1 ? "Deleted permanently"
                          : "Deleted " + std::to_string(count) + " messages permanently";
    }
    return {};
}

void AppModel::toggleRead() {
    const std::vector<StoredMessage> targets = actionTargets();
    if (targets.empty()) {
        return;
    }
    // One unread message is enough to mark all as read. Only when every target has been read does
    // the command mark them unread.
    const bool anyUnread = std::any_of(targets.begin(), targets.end(),
                                       [](const StoredMessage& message) { return !message.seen; });
    perform(MailAction::markRead(anyUnread));
}

void AppModel::toggleFlag() {
    const std::vector<StoredMessage> targets = actionTargets();
    if (targets.empty()) {
        return;
    }
    // Flags everything while at least one target lacks the flag, and unflags only when all have
    // it.
    const bool anyUnflagged = std::any_of(targets.begin(), targets.end(),
                                          [](const StoredMessage& message) { return !message.flagged; });
    perform(MailAction::flag(anyUnflagged));
}

bool AppModel::isInTrashOrJunk(const StoredMessage& message) const {
    const auto runtime = runtimes->find(message.accountID);
    if (runtime == runtimes->end()) {
        return false;
    }
    const std::optional<std::string> role = runtime->second->folderRole(message.mailbox);
    // An absent role equals neither name, so such a folder counts as ordinary.
    return role == "trash" || role == "junk";
}

// Selected rows decide first, and all of them must lie in trash or junk; a mixed selection is
// moved to trash instead. With nothing selected the shown folder decides, and the combined inbox
// never counts.
bool AppModel::deletesPermanently() const {
    const std::vector<StoredMessage> selected = selectedMessages();
    if (!selected.empty()) {
        return std::all_of(selected.begin(), selected.end(),
                           [this](const StoredMessage& message) { return isInTrashOrJunk(message); });
    }
    const std::optional<FolderRef>& shown = selectedFolder.get();
    if (!shown || !shown->isFolder()) {
        return false;
    }
    const auto runtime = runtimes->find(shown->account);
    if (runtime == runtimes->end()) {
        return false;
    }
    const std::optional<std::string> role = runtime->second->folderRole(shown->name);
    return role == "trash" || role == "junk";
}

void AppModel::deleteSelection() {
    if (!deletesPermanently()) {
        perform(MailAction::trash());
        return;
    }
    // Nothing is deleted here: this only asks for confirmation, and only if there are rows to
    // delete.
    confirmPermanentDelete = !selectedMessages().empty();
}

std::vector<StoredFolder> AppModel::moveDestinations() const {
    return moveDestinationsOf(actionTargets());
}

std::vector<StoredFolder> AppModel::moveDestinations(const StoredMessage& row) const {
    return moveDestinationsOf(conversationMessages(row));
}

// The result is empty when there are no targets or they belong to several accounts.
std::vector<StoredFolder> AppModel::moveDestinationsOf(const std::vector<StoredMessage>& targets) const {
    if (targets.empty()) {
        return {};
    }
    const std::string& account = targets.front().accountID;
    const bool oneAccount = std::all_of(targets.begin(), targets.end(), [&](const StoredMessage& message) {
        return message.accountID == account;
    });
    if (!oneAccount) {
        return {};
    }
    const std::string& mailbox = targets.front().mailbox;
    // The current mailbox is left out only if all targets are in it. With messages from two
    // mailboxes both stay on offer, since each is a real move for some of them.
    const bool oneMailbox = std::all_of(targets.begin(), targets.end(), [&](const StoredMessage& message) {
        return message.mailbox == mailbox;
    });
    std::vector<StoredFolder> destinations;
    for (const StoredFolder& folder : accountFolders(account)) {
        if ((oneMailbox && folder.name == mailbox) || folder.role == "drafts" || folder.role == "all") {
            continue;
        }
        destinations.push_back(folder);
    }
    return destinations;
}

std::string AppModel::newOfferID() {
    return randomUUID();
}

} // namespace tolvex
