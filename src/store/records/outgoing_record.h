// One row of table `outgoing`: a message waiting to be handed to the SMTP server. A plain value; every
// field maps to the column of the same name. The payload is the message as its JSON bytes, written and
// returned unchanged; the store never reads inside it (decode it with the content layer's JSON coding).
#pragma once

#include "store/records/bytes.h"
#include "store/records/timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct OutgoingRecord {
    // Stored as the case's name. `sending`: claimed by a sender and not yet settled.
    enum class State { queued, sending };

    std::optional<std::int64_t> id;
    std::string accountID;
    Bytes payload;
    State state = State::queued;
    Timestamp notBefore;
    std::int64_t attempts = 0;
    std::optional<std::string> lastError;
    Timestamp createdAt;

    OutgoingRecord() = default;
    // A new message: no id, queued, no attempts, no error, created now.
    OutgoingRecord(std::string accountID, Bytes payload, Timestamp notBefore);

    bool operator==(const OutgoingRecord&) const = default;

    void encode(RecordColumns& columns) const;
    // Throws RowDecodingError (a state other than "queued" or "sending" among others).
    static OutgoingRecord decode(const SQLRow& row);
};

std::string_view toRaw(OutgoingRecord::State state);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// The state whose raw value is exactly `raw`, or nothing.
template <> std::optional<OutgoingRecord::State> fromRaw<OutgoingRecord::State>(std::string_view raw);

} // namespace tolvex
