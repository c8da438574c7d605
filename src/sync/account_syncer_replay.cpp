#include "sync/account_syncer.h"

#include "platform/cancellation_error.h"
#include "store/mail_store.h"
#include "sync/connection_failure.h"

#include <exception>
#include <limits>
#include <set>

namespace tolvex {
namespace {

constexpr std::int64_t selectAttempts = 20;
constexpr std::int64_t actionAttempts = 3;

std::string messageCount(std::size_t count) {
    return count == 1 ? "1 message" : std::to_string(count) + " messages";
}

// The change as a user reads it, for the lines of a rolled-back change.
std::string summary(const PendingChange& change) {
    const std::string count = messageCount(change.uids().size());
    switch (change.kind) {
    case PendingChange::Kind::markSeen:
        return "Marking " + count + " read";
    case PendingChange::Kind::markUnseen:
        return "Marking " + count + " unread";
    case PendingChange::Kind::flag:
        return "Flagging " + count;
    case PendingChange::Kind::unflag:
        return "Unflagging " + count;
    case PendingChange::Kind::move:
        return "Moving " + count + " to " + change.target.value_or("?");
    case PendingChange::Kind::expunge:
        return "Deleting " + count + " permanently";
    }
    return count;
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// Server UIDs are 32-bit; a stored value outside that range cannot name a server message and is left out.
std::vector<std::uint32_t> serverUIDs(const PendingChange& change) {
    std::vector<std::uint32_t> uids;
    for (const std::int64_t uid : change.uids()) {
        if (uid >= 0 && uid <= std::numeric_limits<std::uint32_t>::max())
            uids.push_back(static_cast<std::uint32_t>(uid));
    }
    return uids;
}

} // namespace

// What one replay run has done so far.
struct AccountSyncer::ReplayRun {
    OutboxResult result;
    // Folders whose stored state no longer matches the server's.
    std::set<std::string> resync;
};

OutboxResult AccountSyncer::replayPendingChanges(Timestamp now) {
    ReplayRun run;
    sessionLock_.lock(false);
    {
        const SessionRelease release{this};
        for (const PendingChange& change : store_->fetchDueChanges(accountID_, now)) {
            if (!store_->claimChange(change))
                continue;
            const ReplaySelect selected = selectForReplay(change, run);
            if (selected == ReplaySelect::stopRun)
                break;
            if (selected == ReplaySelect::ready && !sendChange(change, run))
                break;
        }
    }
    for (const std::string& folder : run.resync) {
        try {
            exclusive(false, [&] { return syncFolderLocked(folder); });
        } catch (...) {
            // The next sync tries again.
        }
    }
    return run.result;
}

AccountSyncer::ReplaySelect AccountSyncer::selectForReplay(const PendingChange& change, ReplayRun& run) {
    bool renumbered = false;
    try {
        // The folder stays verified while it stays selected: the body fetch of an open that queued this
        // change selects nothing again, and neither does the next change in the same folder.
        ensureSelectedVerified(change.mailbox);
    } catch (const SyncError& error) {
        if (error.kind() != SyncError::Kind::folderRenumbered)
            throw;
        renumbered = true;
    } catch (const CancellationError&) {
        try {
            store_->releaseChange(change);
        } catch (...) {
        }
        throw;
    } catch (...) {
        const std::string error = describe(std::current_exception());
        if (change.attempts + 1 >= selectAttempts) {
            giveUpChange(change, error, run);
            return ReplaySelect::skip;
        }
        // The server is unreachable for now: the rest waits for the next run.
        store_->failChange(change, error, false);
        ++run.result.willRetry;
        return ReplaySelect::stopRun;
    }
    if (renumbered) {
        run.result.rolledBack.push_back(summary(change) + " was not applied: the server reorganised " +
                                        change.mailbox + ".");
        run.resync.insert(change.mailbox);
        return ReplaySelect::skip;
    }
    return ReplaySelect::ready;
}

bool AccountSyncer::sendChange(const PendingChange& change, ReplayRun& run) {
    try {
        applyOnServer(change);
        store_->completeChange(change);
        ++run.result.sent;
    } catch (const CancellationError&) {
        // The command may have reached the server: the mark stays, so the move can no longer be
        // undone, and the next run sends the change again.
        forgetVerifiedSelection();
        throw;
    } catch (...) {
        forgetVerifiedSelection();
        const std::exception_ptr failure = std::current_exception();
        const std::string error = describe(failure);
        // The server never answered: counted as if the folder could not be selected, and the changes
        // after this one wait for the connection too.
        if (isConnectionFailure(failure)) {
            if (change.attempts + 1 >= selectAttempts) {
                giveUpChange(change, error, run);
                return true;
            }
            store_->failChange(change, error, false);
            ++run.result.willRetry;
            return false;
        }
        if (isMove(change.kind) || change.attempts + 1 >= actionAttempts) {
            giveUpChange(change, error, run);
        } else {
            store_->failChange(change, error, false);
            ++run.result.willRetry;
        }
    }
    return true;
}

void AccountSyncer::applyOnServer(const PendingChange& change) {
    // One command with all of the change's UIDs.
    const std::vector<std::uint32_t> uids = serverUIDs(change);
    if (uids.empty())
        return;
    switch (change.kind) {
    case PendingChange::Kind::markSeen:
        session_->setFlag(MailFlag::seen, true, uids);
        break;
    case PendingChange::Kind::markUnseen:
        session_->setFlag(MailFlag::seen, false, uids);
        break;
    case PendingChange::Kind::flag:
        session_->setFlag(MailFlag::flagged, true, uids);
        break;
    case PendingChange::Kind::unflag:
        session_->setFlag(MailFlag::flagged, false, uids);
        break;
    case PendingChange::Kind::move:
        session_->move(uids, change.target.value_or(""));
        break;
    case PendingChange::Kind::expunge:
        session_->expunge(uids);
        break;
    }
}

void AccountSyncer::giveUpChange(const PendingChange& change, const std::string& error, ReplayRun& run) {
    store_->failChange(change, error, true);
    store_->clearHighestModSeq(accountID_, change.mailbox);
    run.result.rolledBack.push_back(summary(change) + " failed: " + error);
    run.resync.insert(change.mailbox);
}

} // namespace tolvex
