// One row of table `pending_change`: a change to messages on a server (seen and flagged marks, a move, a
// permanent deletion) waiting to be replayed there. A plain value; every field maps to the column of the
// same name. The table's `sending` mark is not part of it: only the store's claim, release, fail and
// cancel read or write it.
#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class RecordColumns;
class SQLRow;

struct PendingChange {
    // Stored and encoded as the case's name.
    enum class Kind { markSeen, markUnseen, flag, unflag, move, expunge };

    std::optional<std::int64_t> id;
    std::string accountID;
    std::string mailbox;
    Kind kind = Kind::markSeen;
    // UIDs in ascending order as decimal text joined with "," (see makeUIDList).
    std::string uidList;
    // Destination mailbox of a move; absent for the other kinds.
    std::optional<std::string> target;
    Timestamp notBefore;
    std::int64_t attempts = 0;
    std::optional<std::string> lastError;
    Timestamp createdAt;

    PendingChange() = default;
    // A new change: no id, no error, no attempts, created now, the UIDs sorted into `uidList`
    // (duplicates kept).
    PendingChange(std::string accountID, std::string mailbox, Kind kind,
                  const std::vector<std::int64_t>& uids, std::optional<std::string> target,
                  Timestamp notBefore);

    // The UIDs of `uidList` in the order of the text (see parseUIDList).
    std::vector<std::int64_t> uids() const;

    // The UIDs sorted ascending, each as decimal digits, joined with "," and no spaces; "" for none.
    static std::string makeUIDList(std::vector<std::int64_t> uids);
    // Splits at ",", drops empty pieces and skips every piece that is not an optional sign followed by
    // decimal digits within the 64-bit range. Never fails.
    static std::vector<std::int64_t> parseUIDList(std::string_view text);

    bool operator==(const PendingChange&) const = default;

    void encode(RecordColumns& columns) const;
    // Throws RowDecodingError (an unknown kind among others).
    static PendingChange decode(const SQLRow& row);
};

std::string_view toRaw(PendingChange::Kind kind);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// The kind whose raw value is exactly `raw`, or nothing.
template <> std::optional<PendingChange::Kind> fromRaw<PendingChange::Kind>(std::string_view raw);

// True for move only.
bool isMove(PendingChange::Kind kind);
// True for move and expunge, whose rows stay hidden while the change is queued.
bool hidesMessages(PendingChange::Kind kind);
// True for the four kinds that set `seen` or `flagged`.
bool changesFlags(PendingChange::Kind kind);
// The kind that undoes this one; none for move (cancel it instead) and expunge (final).
std::optional<PendingChange::Kind> opposite(PendingChange::Kind kind);

// JSON form: the raw value text. from_json throws std::invalid_argument for an unknown text and
// nlohmann::json::type_error for a value that is not a string.
void to_json(nlohmann::json& json, PendingChange::Kind kind);
void from_json(const nlohmann::json& json, PendingChange::Kind& kind);

} // namespace tolvex
