#include "sync/account_syncer.h"

#include "store/mail_store.h"
#include "store/records/flag_state.h"
#include "store/records/timestamp.h"
#include "sync/sync_trace.h"

#include <algorithm>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvex {

namespace {

constexpr std::uint32_t maxUID = std::numeric_limits<std::uint32_t>::max();
// Headers fetched per command of a window fetch.
constexpr int windowChunk = 1000;
// The most fetched headers that wait for the save in progress; past it the fetching waits too. This
// bounds a save's write transaction.
constexpr std::size_t maxWaitingHeaders = 3000;
constexpr std::uint64_t maxStoredModSeq =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::uint32_t serverUID(std::int64_t uid) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(uid, 0, maxUID));
}

std::int64_t storedModSeq(std::uint64_t modSeq) {
    return static_cast<std::int64_t>(std::min(modSeq, maxStoredModSeq));
}

// The stored UID set as the session's closed range; the set is not empty.
UIDRange rangeOf(const std::set<std::int64_t>& uids) {
    return {serverUID(*uids.begin()), serverUID(*uids.rbegin())};
}

bool allKnown(const std::vector<RemoteHeader>& headers, const std::set<std::int64_t>& stored) {
    return std::all_of(headers.begin(), headers.end(), [&](const RemoteHeader& header) {
        return stored.contains(static_cast<std::int64_t>(header.uid));
    });
}

// The stored UIDs the listing no longer has.
std::vector<std::int64_t> missingFrom(const std::set<std::int64_t>& stored,
                                      const std::vector<RemoteFlags>& listing) {
    std::unordered_set<std::int64_t> listed;
    listed.reserve(listing.size());
    for (const RemoteFlags& flags : listing)
        listed.insert(static_cast<std::int64_t>(flags.uid));
    std::vector<std::int64_t> missing;
    for (const std::int64_t uid : stored) {
        if (!listed.contains(uid))
            missing.push_back(uid);
    }
    return missing;
}

} // namespace

std::int64_t AccountSyncer::applyServerFlags(const std::vector<RemoteFlags>& flags, const std::string& folder,
                                             const std::set<std::int64_t>& pending) {
    std::vector<FlagState> states;
    states.reserve(flags.size());
    for (const RemoteFlags& entry : flags) {
        const auto uid = static_cast<std::int64_t>(entry.uid);
        // A queued seen or flag change of the user's wins over the server's state until it is sent.
        if (pending.contains(uid))
            continue;
        states.push_back({uid, entry.seen, entry.flagged, entry.answered});
    }
    return store_->updateFlags(accountID_, folder, states);
}

// What one folder sync knows as its steps pass it on.
struct AccountSyncer::FolderSyncState {
    std::string folder;
    StoredFolder row;
    FolderStatus status;
    bool initial = false;
    std::set<std::int64_t> stored;
    std::set<std::int64_t> pending;
    // The mod-sequence the row had when the sync began.
    std::optional<std::int64_t> rowModSeq;
    // The changes since that mod-sequence can be asked for.
    bool condstore = false;
    // Deletions on the changed-since path show only in the counts.
    bool verifyCount = false;
    std::vector<RemoteHeader> fetched;
    std::set<std::int64_t> added;
    // A counted message could not be fetched yet: the count is not taken over.
    bool arrivalPending = false;
    FolderReport report;
};

AccountSyncer::FolderReport AccountSyncer::syncFolderLocked(const std::string& folder) {
    FolderSyncState state = selectForSync(folder);
    switch (checkStoredMessages(state)) {
    case FolderFetch::window:
        fetchWindow(state);
        break;
    case FolderFetch::newMessages:
        fetchNewMessages(state);
        break;
    case FolderFetch::nothing:
        break;
    }
    storeFetched(state);
    // The rows of a renumbered folder are new: the changes queued again for them show on them too.
    if (state.report.wasReset)
        store_->applyPendingChanges(accountID_, folder);
    if (state.verifyCount)
        deleteWhenCountsDisagree(state);
    SyncTrace::write([&] { return folder + ": " + std::to_string(state.report.added) + " new stored"; });
    refreshInboxTabs(state);
    finishFolderRow(state);
    // The folder is still selected and its row now holds the server's UIDVALIDITY.
    markSelectionVerified(folder);
    return state.report;
}

AccountSyncer::FolderSyncState AccountSyncer::selectForSync(const std::string& folder) {
    const std::optional<StoredFolder> found = store_->fetchFolder(accountID_, folder);
    if (!found)
        throw SyncError::unknownFolder(folder);
    FolderSyncState state;
    state.folder = folder;
    state.row = *found;
    state.initial = !state.row.lastSyncedAt;
    state.report.folder = folder;

    SyncTrace::write([&] { return folder + ": sync starts (has the connection)"; });
    // The folder still open on the session is asked for its status: opening a large folder again costs
    // the server far more.
    if (isSelectionVerified(folder)) {
        try {
            state.status = session_->refreshSelected(folder);
        } catch (...) {
            forgetVerifiedSelection();
            throw;
        }
    } else {
        state.status = session_->select(folder);
    }
    setSelectedFolder(folder);
    SyncTrace::write(
        [&] { return folder + ": selected, " + std::to_string(state.status.messageCount) + " messages"; });

    // A new UIDVALIDITY numbers the folder afresh: start it over. A folder never synced has none.
    if (state.row.uidValidity &&
        *state.row.uidValidity != static_cast<std::int64_t>(state.status.uidValidity)) {
        restartRenumberedFolder(folder);
        if (std::optional<StoredFolder> again = store_->fetchFolder(accountID_, folder))
            state.row = std::move(*again);
        state.report.wasReset = true;
        state.initial = true;
    }
    state.report.isInitial = state.initial;

    state.stored = store_->fetchUIDs(accountID_, folder);
    state.pending = store_->fetchPendingUIDs(accountID_, folder);
    state.rowModSeq = state.row.highestModSeq;
    state.condstore =
        state.rowModSeq && *state.rowModSeq > 0 && state.status.highestModSeq && state.row.uidNext;
    return state;
}

AccountSyncer::FolderFetch AccountSyncer::checkStoredMessages(FolderSyncState& state) {
    const FolderStatus& status = state.status;
    StoredFolder& row = state.row;
    const FolderFetch afterCheck = state.initial ? FolderFetch::window : FolderFetch::newMessages;
    FolderFetch next = FolderFetch::window;
    if (state.stored.empty()) {
        next = FolderFetch::window;
    } else if (!state.condstore) {
        // Without CONDSTORE every stored message is listed.
        const std::vector<RemoteFlags> listing = session_->flagsInUIDRange(rangeOf(state.stored));
        state.report.deleted =
            store_->deleteMessages(accountID_, state.folder, missingFrom(state.stored, listing));
        state.report.flagChanges = applyServerFlags(listing, state.folder, state.pending);
        next = afterCheck;
    } else if (*status.highestModSeq == static_cast<std::uint64_t>(*state.rowModSeq) &&
               static_cast<std::int64_t>(status.uidNext) == *row.uidNext &&
               static_cast<std::int64_t>(status.messageCount) == row.messageCount) {
        state.report.check = FolderReport::Check::unchanged;
        if (state.initial)
            row.windowLow = status.messageCount > 0 ? std::nullopt : std::optional<std::int64_t>(1);
        next = FolderFetch::nothing;
    } else {
        state.report.check = FolderReport::Check::changedSince;
        if (*status.highestModSeq != static_cast<std::uint64_t>(*state.rowModSeq)) {
            const std::vector<RemoteFlags> changed = session_->changedFlagsInUIDRange(
                rangeOf(state.stored), static_cast<std::uint64_t>(*state.rowModSeq));
            state.report.flagChanges = applyServerFlags(changed, state.folder, state.pending);
        }
        state.verifyCount = true;
        next = afterCheck;
    }
    // Nothing can lie above the highest possible UID: the newest messages are fetched instead.
    const std::int64_t highest = state.stored.empty() ? 0 : *state.stored.rbegin();
    if (next == FolderFetch::newMessages && highest >= static_cast<std::int64_t>(maxUID))
        next = FolderFetch::window;
    return next;
}

void AccountSyncer::fetchWindow(FolderSyncState& state) {
    const std::int64_t count = state.status.messageCount;
    const int total = state.status.messageCount;
    if (std::min(initialWindow_, total) <= windowChunk) {
        state.fetched = session_->headersInSequenceRange(initialWindow_, total);
    } else {
        // Newest first: a message expunged meanwhile shifts only the numbers already fetched. A second
        // thread saves the new headers while the next chunk arrives; what arrives during a save waits
        // and goes into the next one, so a slow disk makes fewer, larger saves.
        const int bottom = std::max(1, total - initialWindow_ + 1);
        std::vector<RemoteHeader> waiting;
        std::future<void> saving;
        const auto startSaving = [&] {
            saving =
                std::async(std::launch::async, [this, headers = std::move(waiting), folder = state.folder] {
                    store_->saveMessages(rowsFor(headers, folder));
                });
            waiting = {};
        };
        for (int high = total; high >= bottom; high -= windowChunk) {
            std::vector<RemoteHeader> chunk =
                session_->headersInSequenceRange(std::min(windowChunk, high - bottom + 1), high);
            std::vector<RemoteHeader> fresh = takeNew(state, chunk);
            state.report.added += static_cast<std::int64_t>(fresh.size());
            waiting.insert(waiting.end(), std::make_move_iterator(fresh.begin()),
                           std::make_move_iterator(fresh.end()));
            state.fetched.insert(state.fetched.end(), std::make_move_iterator(chunk.begin()),
                                 std::make_move_iterator(chunk.end()));
            const bool saved =
                !saving.valid() || saving.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            if (!waiting.empty() && (saved || waiting.size() >= maxWaitingHeaders)) {
                if (saving.valid())
                    saving.get();
                startSaving();
            }
        }
        if (saving.valid())
            saving.get();
        if (!waiting.empty())
            store_->saveMessages(rowsFor(waiting, state.folder));
    }
    if (!state.initial)
        return;
    // The lowest UID the first sync reached; 1 once it reached the folder's start.
    if (static_cast<std::int64_t>(state.fetched.size()) >= count) {
        state.row.windowLow = 1;
    } else if (state.fetched.empty()) {
        state.row.windowLow.reset();
    } else {
        const auto lowest =
            std::min_element(state.fetched.begin(), state.fetched.end(),
                             [](const RemoteHeader& a, const RemoteHeader& b) { return a.uid < b.uid; });
        state.row.windowLow = static_cast<std::int64_t>(lowest->uid);
    }
}

void AccountSyncer::fetchNewMessages(FolderSyncState& state) {
    const FolderStatus& status = state.status;
    const std::uint32_t from = serverUID(*state.stored.rbegin()) + 1;
    const std::uint32_t top = status.uidNext == 0 ? maxUID : status.uidNext - 1;
    if (from <= top)
        state.fetched = session_->headersInUIDRange({from, top});
    if (state.row.messageCount >= static_cast<std::int64_t>(status.messageCount))
        return;

    // The server may count a message before it lets it be fetched: ask again a few times.
    const int retries = arrivalRetries();
    const std::chrono::milliseconds delay = arrivalRetryDelay();
    int asks = 0;
    while (allKnown(state.fetched, state.stored) && asks < retries) {
        std::this_thread::sleep_for(delay);
        state.fetched = session_->headersInUIDRange({from, maxUID});
        ++asks;
    }
    if (asks > 0) {
        SyncTrace::write([&] {
            return state.folder + ": counted but not fetchable at first; " + std::to_string(asks) +
                   " more ask(s)";
        });
    }
    state.arrivalPending = allKnown(state.fetched, state.stored);
}

std::vector<RemoteHeader> AccountSyncer::takeNew(FolderSyncState& state,
                                                 const std::vector<RemoteHeader>& headers) {
    std::vector<RemoteHeader> fresh;
    for (const RemoteHeader& header : headers) {
        const auto uid = static_cast<std::int64_t>(header.uid);
        if (state.stored.contains(uid) || !state.added.insert(uid).second)
            continue;
        fresh.push_back(header);
        state.report.addedUIDs.push_back(uid);
    }
    return fresh;
}

std::vector<StoredMessage> AccountSyncer::rowsFor(const std::vector<RemoteHeader>& headers,
                                                  const std::string& folder) {
    std::vector<StoredMessage> rows;
    if (headers.empty())
        return rows;
    // The senders' chosen categories, read once; an unreadable choice counts as none.
    std::map<std::string, MailCategory> chosen;
    try {
        chosen = store_->fetchSenderCategories();
    } catch (...) {
        chosen.clear();
    }
    rows.reserve(headers.size());
    for (const RemoteHeader& header : headers)
        rows.push_back(makeStoredMessage(header, folder, chosen));
    return rows;
}

void AccountSyncer::storeFetched(FolderSyncState& state) {
    // A window fetch saved its chunks already; what is left here is new.
    const std::vector<StoredMessage> added = rowsFor(takeNew(state, state.fetched), state.folder);
    if (!added.empty())
        store_->saveMessages(added);
    state.report.added += static_cast<std::int64_t>(added.size());
}

void AccountSyncer::deleteWhenCountsDisagree(FolderSyncState& state) {
    if (state.stored.empty())
        return;
    const std::int64_t rowUIDNext = state.row.uidNext.value_or(0);
    const auto arrived =
        std::count_if(state.fetched.begin(), state.fetched.end(), [&](const RemoteHeader& header) {
            return static_cast<std::int64_t>(header.uid) >= rowUIDNext;
        });
    if (state.row.messageCount + arrived == static_cast<std::int64_t>(state.status.messageCount))
        return;
    const std::vector<RemoteFlags> listing = session_->flagsInUIDRange(rangeOf(state.stored));
    state.report.deleted =
        store_->deleteMessages(accountID_, state.folder, missingFrom(state.stored, listing));
}

void AccountSyncer::refreshInboxTabs(FolderSyncState& state) {
    const bool tabbed = tabbedFolders().contains(state.folder);
    if (state.row.role != "inbox" || (state.report.added == 0 && tabbed))
        return;
    std::set<std::int64_t> uids = state.added;
    if (!tabbed)
        uids.insert(state.stored.begin(), state.stored.end());
    try {
        if (const std::optional<std::int64_t> retabbed = refreshTabs(state.folder, uids))
            state.report.retabbed = *retabbed;
        addTabbedFolder(state.folder);
    } catch (...) {
        // Tabs are a refinement: a failed refresh is tried in full again on the next sync.
    }
}

void AccountSyncer::finishFolderRow(FolderSyncState& state) {
    StoredFolder& row = state.row;
    const FolderStatus& status = state.status;
    row.uidValidity = static_cast<std::int64_t>(status.uidValidity);
    row.uidNext = static_cast<std::int64_t>(status.uidNext);
    if (state.pending.empty()) {
        row.highestModSeq = status.highestModSeq
                                ? std::optional<std::int64_t>(storedModSeq(*status.highestModSeq))
                                : std::nullopt;
    } else {
        // Queued flag changes hold the mod-sequence back, so the next sync asks again for what changed.
        row.highestModSeq = state.condstore ? state.rowModSeq : std::nullopt;
    }
    if (!state.arrivalPending)
        row.messageCount = status.messageCount;
    row.lastSyncedAt = currentTimestamp();
    store_->updateFolder(row);
}

} // namespace tolvex
