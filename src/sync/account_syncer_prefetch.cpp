/*
 * Downloads message bodies ahead of need and stores them, as a pipeline of size-limited batches.
 * Both public entries turn their input into stored rows and hand them to prefetchBodies, which
 * plans the batches, fetches each one under the session lock, builds it on the thread pool and
 * saves the results on the calling thread. The lock is taken anew for each batch, so other work on
 * the session can come in between.
 */
#include "platform/async/thread_pool.h"
#include "platform/cancellation_error.h"
#include "store/mail_store.h"
#include "sync/account_syncer.h"

#include <algorithm>
#include <deque>
#include <future>
#include <limits>
#include <set>

namespace tolvex {

namespace {

// Raw bytes that one store write takes at most, beside its count of bodies.
constexpr std::int64_t kStoreBytes = 8 * 1024 * 1024;

// The failure travels beside the bodies, so a batch that failed in part can still hand over what
// was built.
struct BuiltBatch {
    std::vector<BodyWithSnippet> bodies;
    std::exception_ptr failure;
};

std::int64_t rawBytes(const std::vector<BodyWithSnippet>& bodies) {
    std::int64_t total = 0;
    for (const BodyWithSnippet& entry : bodies)
        total += std::int64_t(entry.body.raw.size());
    return total;
}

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

// Returns the number stored only when nothing failed. A build failure is thrown at the end, after
// the bodies that did succeed are stored; a failed fetch or a stop request throws sooner, but also
// stores first.
int AccountSyncer::prefetchBodies(const std::vector<StoredMessage>& messages, const std::string& folder,
                                  std::int64_t maxBytes, std::stop_token stop) {
    // Batches by the stored sizes.
    std::vector<std::int64_t> ids;
    ids.reserve(messages.size());
    for (const StoredMessage& message : messages) {
        if (message.id)
            ids.push_back(*message.id);
    }
    const std::set<std::int64_t> withBody = store_->fetchIDsWithBody(ids);
    std::vector<std::vector<PrefetchItem>> batches;
    std::int64_t batchBytes = 0;
    for (const StoredMessage& message : messages) {
        if (!message.id || message.size.value_or(0) > maxBytes)
            continue;
        // No server message can carry a UID outside 32 bits.
        if (message.uid < 0 || message.uid > std::numeric_limits<std::uint32_t>::max())
            continue;
        if (withBody.contains(*message.id))
            continue;
        // A message of unknown size passes the maxBytes test above as 0, but is planned here with
        // prefetchUnknownSize, so that many of them do not pile up in one batch.
        const std::int64_t size = std::max<std::int64_t>(0, message.size.value_or(prefetchUnknownSize));
        // With a limit of 10 MB, sizes of 6, 5 and 4 MB give two batches, 6 and 5 + 4. A message
        // larger than the limit is not dropped but gets a batch of its own.
        if (batches.empty() || batchBytes + size > prefetchBatchBytes) {
            batches.emplace_back();
            batchBytes = 0;
        }
        batches.back().push_back({*message.id, message.uid});
        batchBytes += size;
    }

    // Fetching (under the lock), building (on the pool) and storing (here) overlap: batch n + 1 is
    // fetched while batch n is built.
    std::deque<std::future<BuiltBatch>> building;
    // No build outlives the call, however it ends.
    struct WaitForBuilds {
        std::deque<std::future<BuiltBatch>>& builds;
        // A future taken from a promise does not wait when destroyed, unlike one from std::async,
        // so the wait is explicit. The jobs use this object, and the guard is declared after the
        // deque so that it runs while the futures still exist.
        ~WaitForBuilds() {
            for (const std::future<BuiltBatch>& build : builds)
                build.wait();
        }
    } const waitForBuilds{building};
    std::vector<BodyWithSnippet> ready;
    std::exception_ptr failure;
    int stored = 0;
    const auto store = [&] {
        stored += saveBuiltBodies(ready, failure);
        ready.clear();
    };
    // Takes finished builds oldest first, blocking on each, until only keepBuilding remain. Bodies
    // gather in ready across batches and are written once either the count or the byte limit is
    // reached. Only the first failure is kept.
    const auto collect = [&](std::size_t keepBuilding) {
        while (building.size() > keepBuilding) {
            BuiltBatch built = building.front().get();
            building.pop_front();
            if (built.failure && !failure)
                failure = built.failure;
            std::move(built.bodies.begin(), built.bodies.end(), std::back_inserter(ready));
            if (ready.size() >= prefetchStoreBodies || rawBytes(ready) >= kStoreBytes)
                store();
        }
    };
    // Whatever way this ends, what was fetched is built and stored first.
    const auto finish = [&] {
        collect(0);
        store();
    };

    for (const std::vector<PrefetchItem>& batch : batches) {
        if (failure)
            break;
        // Checked between batches only, so a batch whose fetch has begun is completed.
        if (stop.stop_requested()) {
            finish();
            throw CancellationError();
        }
        std::vector<PrefetchedBody> fetched;
        try {
            fetched = exclusive(false, [&] { return fetchBatchLocked(batch, folder); });
        } catch (...) {
            finish();
            throw;
        }
        // A promise can only be moved; sharing it keeps this capture copyable.
        auto promise = std::make_shared<std::promise<BuiltBatch>>();
        building.push_back(promise->get_future());
        auto job = [this, promise, raws = std::move(fetched)]() mutable {
            BuiltBatch built;
            try {
                built.bodies = buildBodies(std::move(raws), built.failure);
            } catch (...) {
                // An exception must not leave the job: the promise would stay unfulfilled and the
                // collecting thread would never see the real error.
                built.failure = std::current_exception();
            }
            promise->set_value(std::move(built));
        };
        ThreadPool::shared().submit(std::move(job));
        // After the first batch this waits for nothing; after the second it waits for the first.
        // That bounds the raw bodies held in memory to about two batches plus what is ready to
        // store.
        collect(1);
    }
    finish();
    if (failure)
        std::rethrow_exception(failure);
    return stored;
}

std::vector<AccountSyncer::PrefetchedBody>
AccountSyncer::fetchBatchLocked(const std::vector<PrefetchItem>& batch, const std::string& folder) {
    // A body fetched since the batch was planned (an opened message) is stored before the lock passed on.
    std::vector<std::int64_t> ids;
    ids.reserve(batch.size());
    for (const PrefetchItem& item : batch)
        ids.push_back(item.messageRowID);
    const std::set<std::int64_t> withBody = store_->fetchIDsWithBody(ids);
    std::vector<PrefetchedBody> result;
    // The folder is selected only at the first body really missing, so a batch already stored in
    // full leaves the session's selection alone.
    bool selected = false;
    for (const PrefetchItem& item : batch) {
        if (withBody.contains(item.messageRowID))
            continue;
        if (!selected) {
            ensureSelectedVerified(folder);
            selected = true;
        }
        try {
            result.push_back({item.messageRowID, session_->rawMessage(static_cast<std::uint32_t>(item.uid))});
        } catch (...) {
            // After a failed fetch the selection can't be relied on, so the next use has to select
            // and verify the folder again. The bodies this batch had already fetched are dropped
            // with the exception.
            forgetVerifiedSelection();
            throw;
        }
    }
    return result;
}

} // namespace tolvex
