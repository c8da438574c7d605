/*
 * Polls the mail store until a message's body is there or the bodyWait limit runs out.
 */
#include "mcp/mail_tools.h"

#include "platform/async/current_task.h"
#include "platform/async/sleep_for.h"
#include "platform/cancellation_error.h"
#include "store/mail_store.h"

#include <chrono>

namespace tolvex {

Task<std::optional<StoredBody>> MailTools::waitForBody(StoredMessage message) const {
    if (!message.id) {
        co_return std::nullopt;
    }
    const std::int64_t rowID = *message.id;
    if (std::optional<StoredBody> stored = store->fetchBody(rowID)) {
        co_return stored;
    }
    if (!engineRunning()) {
        co_return std::nullopt;
    }
    // Asked for once, after the engine check, since the wait relies on the engine to fill the
    // store.
    store->requestBody(rowID);
    // The limit is wall-clock time; the sleeps run on the loop's continuous clock.
    const auto deadline =
        std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                               std::chrono::duration<double>(bodyWait));
    while (std::chrono::system_clock::now() < deadline) {
        co_await sleepFor(std::chrono::milliseconds(300));
        // Cancellation throws, so a caller can't mistake it for the empty result that means no
        // body arrived in time.
        if (isTaskCancelled()) {
            throw CancellationError();
        }
        if (std::optional<StoredBody> stored = store->fetchBody(rowID)) {
            co_return stored;
        }
    }
    co_return std::nullopt;
}

} // namespace tolvex
