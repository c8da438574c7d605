/*
 * Maps a queued outgoing message to its row and back, and translates its state to and from text. A
 * new record takes its creation time from the clock, while decoding begins with an empty record
 * and takes that time from the row.
 */
#include "store/records/outgoing_record.h"

#include "store/sql/record_columns.h"
#include "store/sql/sql_row.h"

namespace tolvex {

// Only createdAt is computed here; state, attempts, id and lastError keep their member defaults.
// The earliest send time is the caller's choice and is not checked against the clock.
OutgoingRecord::OutgoingRecord(std::string accountID, Bytes payload, Timestamp notBefore)
    : accountID(std::move(accountID)), payload(std::move(payload)), notBefore(notBefore),
      createdAt(currentTimestamp()) {}

void OutgoingRecord::encode(RecordColumns& columns) const {
    columns.add("id", id);
    columns.add("accountID", accountID);
    columns.add("payload", payload);
    columns.add("state", state);
    columns.add("notBefore", notBefore);
    columns.add("attempts", attempts);
    columns.add("lastError", lastError);
    columns.add("createdAt", createdAt);
}

OutgoingRecord OutgoingRecord::decode(const SQLRow& row) {
    OutgoingRecord record;
    record.id = row.get<std::optional<std::int64_t>>("id");
    record.accountID = row.get<std::string>("accountID");
    record.payload = row.get<Bytes>("payload");
    record.state = row.get<State>("state");
    record.notBefore = row.get<Timestamp>("notBefore");
    record.attempts = row.get<std::int64_t>("attempts");
    record.lastError = row.get<std::optional<std::string>>("lastError");
    record.createdAt = row.get<Timestamp>("createdAt");
    return record;
}

std::string_view toRaw(OutgoingRecord::State state) {
    // Any value but sending yields "queued", so a further state needs its own branch here and in
    // fromRaw.
    return state == OutgoingRecord::State::sending ? "sending" : "queued";
}

template <> std::optional<OutgoingRecord::State> fromRaw<OutgoingRecord::State>(std::string_view raw) {
    if (raw == "queued")
        return OutgoingRecord::State::queued;
    if (raw == "sending")
        return OutgoingRecord::State::sending;
    return std::nullopt;
}

} // namespace tolvex
