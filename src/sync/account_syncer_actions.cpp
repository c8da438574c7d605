/*
 * Turns a user's mail action into a queued change in the store and hands back a ticket that can
 * undo it. queueAction checks the selection, maps the action to a change kind and, for moves, has
 * resolveTarget find the destination folder before anything is queued. Refusals leave as
 * ActionError, whose factories pair a kind and folder with the text to show. undo goes by the
 * ticket's kind: a move is cancelled by its change ID, other kinds are countered by queuing the
 * opposite change.
 */
#include "sync/account_syncer.h"

#include "store/mail_store.h"

#include <chrono>
#include <utility>

namespace tolvex {
namespace {

// The delay stays a double until the cast, so fractions of a second count; the cast then cuts
// toward zero to Timestamp's own tick.
Timestamp afterDelay(Timestamp now, double seconds) {
    return now + std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

AccountSyncer::ActionError::ActionError(Kind kind, std::string folder, const std::string& text)
    : std::runtime_error(text), kind_(kind), folder_(std::move(folder)) {}

AccountSyncer::ActionError AccountSyncer::ActionError::alreadyInFolder(std::string folder) {
    // The text must be built before folder is moved into the result, or it would read a moved-from
    // string.
    const std::string text = "Already in " + folder + ".";
    return {Kind::alreadyInFolder, std::move(folder), text};
}

AccountSyncer::ActionError AccountSyncer::ActionError::noSuchFolder(std::string folder) {
    const std::string text = "This account has no folder named " + folder + ".";
    return {Kind::noSuchFolder, std::move(folder), text};
}

AccountSyncer::ActionError AccountSyncer::ActionError::noArchiveFolder() {
    return {Kind::noArchiveFolder, {}, "This account has no Archive folder."};
}

AccountSyncer::ActionError AccountSyncer::ActionError::noTrashFolder() {
    return {Kind::noTrashFolder, {}, "This account has no Trash folder."};
}

AccountSyncer::ActionError AccountSyncer::ActionError::nothingSelected() {
    return {Kind::nothingSelected, {}, "No messages selected."};
}

AccountSyncer::ActionError AccountSyncer::ActionError::onlyFromTrash() {
    return {Kind::onlyFromTrash, {}, "Messages can only be deleted permanently from Trash or Junk."};
}

std::string AccountSyncer::resolveTarget(const MailAction& action, const std::string& folder) {
    // The lambda and destination point into this vector, so it must not change once filled and
    // must outlive the last use of destination.
    std::vector<StoredFolder> kept;
    for (StoredFolder& stored : store_->fetchFolders(accountID_)) {
        // Folders that cannot be selected are dropped first, so neither a name nor a role can lead
        // to one.
        if (stored.selectable)
            kept.push_back(std::move(stored));
    }
    // If several folders share a role, the first in the store's order wins; null means none has
    // it.
    const auto firstWithRole = [&](const char* role) -> const StoredFolder* {
        for (const StoredFolder& stored : kept) {
            if (stored.role == role)
                return &stored;
        }
        return nullptr;
    };

    const StoredFolder* destination = nullptr;
    switch (action.kind) {
    case MailAction::Kind::move:
        for (const StoredFolder& stored : kept) {
            if (stored.name == action.to) {
                destination = &stored;
                break;
            }
        }
        if (!destination)
            throw ActionError::noSuchFolder(action.to);
        break;
    case MailAction::Kind::archive:
        destination = firstWithRole("archive");
        // An account without an "archive" folder archives into its "all" folder; only when both
        // are absent is the action refused.
        if (!destination)
            destination = firstWithRole("all");
        if (!destination)
            throw ActionError::noArchiveFolder();
        break;
    case MailAction::Kind::trash:
        destination = firstWithRole("trash");
        if (!destination)
            throw ActionError::noTrashFolder();
        break;
    default:
        throw std::logic_error("Only moves have a destination folder.");
    }
    // Compared after resolving, so the check covers roles as well as names: archiving from the
    // folder that holds the "archive" role is refused just like a move to the current folder.
    if (destination->name == folder)
        throw ActionError::alreadyInFolder(destination->name);
    return destination->name;
}

UndoTicket AccountSyncer::queueAction(const MailAction& action, const std::string& folder,
                                      const std::vector<std::int64_t>& uids, double undoDelay) {
    if (uids.empty())
        throw ActionError::nothingSelected();

    // Read once, so a move's due time and the immediate one start from the same instant.
    const Timestamp now = currentTimestamp();
    PendingChange::Kind kind = PendingChange::Kind::markSeen;
    std::optional<std::string> target;
    Timestamp notBefore = now;
    switch (action.kind) {
    case MailAction::Kind::markRead:
        kind = action.on ? PendingChange::Kind::markSeen : PendingChange::Kind::markUnseen;
        break;
    case MailAction::Kind::flag:
        kind = action.on ? PendingChange::Kind::flag : PendingChange::Kind::unflag;
        break;
    case MailAction::Kind::move:
    case MailAction::Kind::archive:
    case MailAction::Kind::trash:
        // Throws when there is no usable destination, which leaves the queue untouched.
        target = resolveTarget(action, folder);
        kind = PendingChange::Kind::move;
        // Only moves wait. With an undoDelay of 10, the change is not due until 10 seconds after
        // now, which leaves time for undo to cancel it.
        notBefore = afterDelay(now, undoDelay);
        break;
    case MailAction::Kind::deletePermanently: {
        const std::optional<StoredFolder> stored = store_->fetchFolder(accountID_, folder);
        // The stored role decides, not the folder's name, and a folder the store doesn't know is
        // refused too.
        if (!stored || !(stored->role == "trash" || stored->role == "junk"))
            throw ActionError::onlyFromTrash();
        kind = PendingChange::Kind::expunge;
        break;
    }
    }

    const PendingChange queued =
        store_->enqueueChange(PendingChange(accountID_, folder, kind, uids, std::move(target), notBefore));
    // The ID lets undo cancel a move; kind, folder and uids let it build the opposite of the other
    // changes.
    return UndoTicket{*queued.id, kind, accountID_, folder, uids};
}

bool AccountSyncer::undo(const UndoTicket& ticket) {
    // The store's answer is passed on, so the caller learns whether the move was still there to
    // cancel.
    if (ticket.kind == PendingChange::Kind::move)
        return store_->cancelChange(ticket.changeID);
    const std::optional<PendingChange::Kind> reversal = opposite(ticket.kind);
    // A kind without an opposite cannot be undone, and nothing is queued.
    if (!reversal)
        return false;
    store_->enqueueChange(
        PendingChange(accountID_, ticket.mailbox, *reversal, ticket.uids, std::nullopt, currentTimestamp()));
    // True means the reversal is queued, not that the server has applied it.
    return true;
}

} // namespace tolvex
