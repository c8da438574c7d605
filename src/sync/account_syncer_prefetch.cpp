#include "platform/cancellation_error.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <limits>

namespace tolvex {

namespace {

constexpr std::size_t kBatchSize = 3;

} // namespace

int AccountSyncer::prefetchNewestBodies(const std::string& folder, int limit, std::int64_t maxBytes,
                                        std::stop_token stop) {
    const std::vector<StoredMessage> newest = store_->fetchMessages(accountID_, folder, limit);
    return prefetchBodies(newest, folder, maxBytes, std::move(stop));
}

int AccountSyncer::prefetchBodiesForUIDs(const std::string& folder, const std::vector<std::int64_t>& uids,
                                         std::int64_t maxBytes, std::stop_token stop) {
    std::vector<StoredMessage> rows;
    for (const std::int64_t uid : uids) {
        if (std::optional<StoredMessage> row = store_->fetchMessageByUID(accountID_, folder, uid))
            rows.push_back(std::move(*row));
    }
    return prefetchBodies(rows, folder, maxBytes, std::move(stop));
}

int AccountSyncer::prefetchBodies(const std::vector<StoredMessage>& messages, const std::string& folder,
                                  std::int64_t maxBytes, std::stop_token stop) {
    std::vector<PrefetchItem> work;
    for (const StoredMessage& message : messages) {
        if (!message.id || message.size.value_or(0) > maxBytes)
            continue;
        // No server message can carry a UID outside 32 bits.
        if (message.uid < 0 || message.uid > std::numeric_limits<std::uint32_t>::max())
            continue;
        if (store_->fetchBody(*message.id))
            continue;
        work.push_back({*message.id, message.uid});
    }

    int fetched = 0;
    for (std::size_t next = 0; next < work.size(); next += kBatchSize) {
        if (stop.stop_requested())
            throw CancellationError();
        const std::vector<PrefetchItem> batch(
            work.begin() + static_cast<std::ptrdiff_t>(next),
            work.begin() + static_cast<std::ptrdiff_t>(std::min(next + kBatchSize, work.size())));
        // Stored before the lock passes on, so a body request waiting for it finds these bodies.
        fetched += exclusive(false, [&] { return storeBodies(fetchBatchLocked(batch, folder)); });
    }
    return fetched;
}

std::vector<AccountSyncer::PrefetchedBody>
AccountSyncer::fetchBatchLocked(const std::vector<PrefetchItem>& batch, const std::string& folder) {
    std::vector<PrefetchedBody> result;
    bool selected = false;
    for (const PrefetchItem& item : batch) {
        if (store_->fetchBody(item.messageRowID))
            continue;
        if (!selected) {
            selectVerified(folder);
            selected = true;
        }
        result.push_back({item.messageRowID, session_->rawMessage(static_cast<std::uint32_t>(item.uid))});
    }
    return result;
}

} // namespace tolvex
