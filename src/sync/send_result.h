// What one outbox flush did.
#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvex {

struct SendResult {
    // A message put back in the queue for another attempt.
    struct Retry {
        std::string subject;
        std::string reason;
        // From this time on the message is due again.
        Timestamp nextAttempt;

        bool operator==(const Retry&) const = default;
    };

    // A message the flush gave up on, now a local draft carrying the note.
    struct ReturnedDraft {
        std::int64_t draftID = 0;
        std::string subject;
        std::string note;

        bool operator==(const ReturnedDraft&) const = default;
    };

    // Accepted by the server and gone from the outbox.
    std::int64_t sent = 0;
    std::int64_t retrying = 0;
    // In send order.
    std::vector<Retry> retries;
    std::vector<ReturnedDraft> returnedToDrafts;
    // One text per delivered message whose Sent copy was not filed.
    std::vector<std::string> sentCopyFailures;

    bool operator==(const SendResult&) const = default;
};

} // namespace tolvex
