/*
 * Extends a folder's stored headers downwards in UID order, one page per call. The windowLow of
 * the folder row marks how far down the server has been asked: loadOlder fetches headers below it,
 * saves them and then lowers the mark, and a mark of 1 means nothing older is left. canLoadOlder
 * answers from the store alone, without the server.
 */
#include "store/mail_store.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace tolvex {

namespace {

constexpr std::int64_t kHighestUID = std::numeric_limits<std::uint32_t>::max();

} // namespace

// A folder never synced has nothing to extend. One synced without a windowLow still answers true,
// because an empty optional differs from 1.
bool AccountSyncer::canLoadOlder(const std::string& folder) {
    const std::optional<StoredFolder> stored = store_->fetchFolder(accountID_, folder);
    if (!stored || !stored->lastSyncedAt)
        return false;
    return stored->windowLow != std::int64_t{1};
}

AccountSyncer::OlderReport AccountSyncer::loadOlder(const std::string& folder, int count) {
    return exclusive(false, [&]() -> OlderReport {
        const std::optional<StoredFolder> before = store_->fetchFolder(accountID_, folder);
        if (!before || !before->lastSyncedAt)
            return {0, false};
        if (before->windowLow == std::int64_t{1})
            return {0, true};

        ensureSelectedVerified(folder);

        std::int64_t lowerEdge = 1;
        if (before->windowLow) {
            lowerEdge = *before->windowLow;
        } else {
            const std::set<std::int64_t> known = store_->fetchUIDs(accountID_, folder);
            if (!known.empty()) {
                // The lowest of the newest initialWindow stored UIDs.
                const auto position =
                    std::min<std::size_t>(known.size(), static_cast<std::size_t>(initialWindow_));
                lowerEdge = *std::next(known.rbegin(), static_cast<std::ptrdiff_t>(position - 1));
            }
        }

        const std::int64_t wanted = count;
        std::int64_t span = std::max(count, 1);
        std::int64_t cursor = lowerEdge;
        std::vector<RemoteHeader> found;
        while (cursor >= 2 && static_cast<std::int64_t>(found.size()) < wanted) {
            // With count 50 and cursor 1000, the first range is 900 to 999 and the next, with span
            // doubled to 100, is 700 to 899, so wide gaps between UIDs cost few requests. Each
            // range is taken whole, so found may end up larger than count.
            const std::int64_t from = std::max<std::int64_t>(1, cursor - 2 * span);
            // No server UID lies above 32 bits: a range wholly above them holds nothing.
            if (from <= kHighestUID) {
                const UIDRange range{static_cast<std::uint32_t>(from),
                                     static_cast<std::uint32_t>(std::min(cursor - 1, kHighestUID))};
                // Only the stored UIDs of the range: a page costs what it holds, not the whole folder.
                const std::set<std::int64_t> known =
                    store_->fetchUIDs(accountID_, folder, range.lower, range.upper);
                for (RemoteHeader& header : session_->headersInUIDRange(range)) {
                    if (!known.contains(header.uid))
                        found.push_back(std::move(header));
                }
            }
            cursor = from;
            // Doubling stops above a quarter of the maximum, which keeps 2 * span in the next
            // round from overflowing.
            span = span > std::numeric_limits<std::int64_t>::max() / 4 ? span : 2 * span;
        }

        // Saved before windowLow goes down: if this throws, the mark stays and the next call asks
        // for the same UIDs again.
        store_->saveMessages(rowsFor(found, folder));

        if (before->role == std::string("inbox")) {
            std::set<std::int64_t> uids;
            for (const RemoteHeader& header : found)
                uids.insert(header.uid);
            try {
                refreshTabs(folder, uids);
            } catch (...) {
                // Tabs are a refinement; the headers are stored either way.
            }
        }

        // Read afresh, so that the update does not put back values from before the fetch; the
        // earlier copy serves only if the row is gone.
        StoredFolder after = store_->fetchFolder(accountID_, folder).value_or(*before);
        after.windowLow = cursor;
        store_->updateFolder(after);
        return {static_cast<std::int64_t>(found.size()), cursor < 2};
    });
}

} // namespace tolvex
