#include "sync/account_syncer.h"

#include "store/records/flag_state.h"
#include "store/mail_store.h"
#include "store/records/timestamp.h"
#include "sync/sync_trace.h"

#include <algorithm>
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

AccountSyncer::FolderReport AccountSyncer::syncFolderLocked(const std::string& folder) {
    const std::optional<StoredFolder> found = store_->fetchFolder(accountID_, folder);
    if (!found)
        throw SyncError::unknownFolder(folder);
    StoredFolder row = *found;

    bool initial = !row.lastSyncedAt;
    FolderReport report;
    report.folder = folder;

    SyncTrace::write([&] { return folder + ": sync starts (has the connection)"; });
    const FolderStatus status = session_->select(folder);
    setSelectedFolder(folder);
    SyncTrace::write(
        [&] { return folder + ": selected, " + std::to_string(status.messageCount) + " messages"; });

    // A new UIDVALIDITY numbers the folder afresh: start it over. A folder never synced has none.
    if (row.uidValidity && *row.uidValidity != static_cast<std::int64_t>(status.uidValidity)) {
        store_->resetMailbox(accountID_, folder);
        if (std::optional<StoredFolder> again = store_->fetchFolder(accountID_, folder))
            row = std::move(*again);
        report.wasReset = true;
        initial = true;
    }
    report.isInitial = initial;

    const std::set<std::int64_t> stored = store_->fetchUIDs(accountID_, folder);
    const std::set<std::int64_t> pending = store_->fetchPendingUIDs(accountID_, folder);
    const std::optional<std::int64_t> rowModSeq = row.highestModSeq;
    const bool condstore = rowModSeq && *rowModSeq > 0 && status.highestModSeq && row.uidNext;

    enum class Next { window, newMessages, store };
    Next next = Next::window;
    bool verifyCount = false;

    if (stored.empty()) {
        next = Next::window;
    } else if (!condstore) {
        const std::vector<RemoteFlags> listing = session_->flagsInUIDRange(rangeOf(stored));
        report.deleted = store_->deleteMessages(accountID_, folder, missingFrom(stored, listing));
        report.flagChanges = applyServerFlags(listing, folder, pending);
        next = initial ? Next::window : Next::newMessages;
    } else if (*status.highestModSeq == static_cast<std::uint64_t>(*rowModSeq) &&
               static_cast<std::int64_t>(status.uidNext) == *row.uidNext &&
               static_cast<std::int64_t>(status.messageCount) == row.messageCount) {
        report.check = FolderReport::Check::unchanged;
        if (initial) {
            row.windowLow = status.messageCount > 0 ? std::nullopt : std::optional<std::int64_t>(1);
        }
        next = Next::store;
    } else {
        report.check = FolderReport::Check::changedSince;
        if (*status.highestModSeq != static_cast<std::uint64_t>(*rowModSeq)) {
            const std::vector<RemoteFlags> changed =
                session_->changedFlagsInUIDRange(rangeOf(stored), static_cast<std::uint64_t>(*rowModSeq));
            report.flagChanges = applyServerFlags(changed, folder, pending);
        }
        verifyCount = true;
        next = initial ? Next::window : Next::newMessages;
    }

    std::vector<RemoteHeader> fetched;
    bool arrivalPending = false;
    const std::int64_t highest = stored.empty() ? 0 : *stored.rbegin();
    if (next == Next::newMessages && highest >= static_cast<std::int64_t>(maxUID))
        next = Next::window;

    if (next == Next::window) {
        fetched = session_->headersInSequenceRange(initialWindow_, status.messageCount);
        if (initial) {
            if (static_cast<std::int64_t>(fetched.size()) >= status.messageCount) {
                row.windowLow = 1;
            } else if (fetched.empty()) {
                row.windowLow.reset();
            } else {
                const auto lowest = std::min_element(
                    fetched.begin(), fetched.end(),
                    [](const RemoteHeader& a, const RemoteHeader& b) { return a.uid < b.uid; });
                row.windowLow = static_cast<std::int64_t>(lowest->uid);
            }
        }
    } else if (next == Next::newMessages) {
        const std::uint32_t from = serverUID(highest) + 1;
        const std::uint32_t top = status.uidNext == 0 ? maxUID : status.uidNext - 1;
        if (from <= top)
            fetched = session_->headersInUIDRange({from, top});

        // The server may count a message before it lets it be fetched: ask again a few times.
        if (row.messageCount < static_cast<std::int64_t>(status.messageCount)) {
            const int retries = arrivalRetries();
            const std::chrono::milliseconds delay = arrivalRetryDelay();
            int asks = 0;
            while (allKnown(fetched, stored) && asks < retries) {
                std::this_thread::sleep_for(delay);
                fetched = session_->headersInUIDRange({from, maxUID});
                ++asks;
            }
            if (asks > 0) {
                SyncTrace::write([&] {
                    return folder + ": counted but not fetchable at first; " + std::to_string(asks) +
                           " more ask(s)";
                });
            }
            arrivalPending = allKnown(fetched, stored);
        }
    }

    std::vector<StoredMessage> added;
    std::set<std::int64_t> addedSet;
    for (const RemoteHeader& header : fetched) {
        const auto uid = static_cast<std::int64_t>(header.uid);
        if (stored.contains(uid) || !addedSet.insert(uid).second)
            continue;
        added.push_back(makeStoredMessage(header, folder));
        report.addedUIDs.push_back(uid);
    }
    store_->saveMessages(added);
    report.added = static_cast<std::int64_t>(added.size());

    // On the changed-since path deletions show only in the counts: list the range when they disagree.
    if (verifyCount && !stored.empty()) {
        const std::int64_t rowUIDNext = row.uidNext.value_or(0);
        const auto arrived = std::count_if(fetched.begin(), fetched.end(), [&](const RemoteHeader& header) {
            return static_cast<std::int64_t>(header.uid) >= rowUIDNext;
        });
        if (row.messageCount + arrived != static_cast<std::int64_t>(status.messageCount)) {
            const std::vector<RemoteFlags> listing = session_->flagsInUIDRange(rangeOf(stored));
            report.deleted = store_->deleteMessages(accountID_, folder, missingFrom(stored, listing));
        }
    }

    SyncTrace::write([&] { return folder + ": " + std::to_string(report.added) + " new stored"; });

    const bool tabbed = tabbedFolders().contains(folder);
    if (row.role == "inbox" && (report.added > 0 || !tabbed)) {
        std::set<std::int64_t> uids = addedSet;
        if (!tabbed)
            uids.insert(stored.begin(), stored.end());
        try {
            if (const std::optional<std::int64_t> retabbed = refreshTabs(folder, uids))
                report.retabbed = *retabbed;
            addTabbedFolder(folder);
        } catch (...) {
            // Tabs are a refinement: a failed refresh is tried in full again on the next sync.
        }
    }

    row.uidValidity = static_cast<std::int64_t>(status.uidValidity);
    row.uidNext = static_cast<std::int64_t>(status.uidNext);
    if (pending.empty()) {
        row.highestModSeq = status.highestModSeq
                                ? std::optional<std::int64_t>(storedModSeq(*status.highestModSeq))
                                : std::nullopt;
    } else {
        // Queued flag changes hold the mod-sequence back, so the next sync asks again for what changed.
        row.highestModSeq = condstore ? rowModSeq : std::nullopt;
    }
    if (!arrivalPending)
        row.messageCount = status.messageCount;
    row.lastSyncedAt = currentTimestamp();
    store_->updateFolder(row);
    return report;
}

} // namespace tolvex
