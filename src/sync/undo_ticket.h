// The handle of a queued mail action that AccountSyncer::undo takes back. The caller holds it; the syncer
// keeps no state per ticket.
#pragma once

#include "store/records/pending_change.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvex {

struct UndoTicket {
    // The id of the queued change row.
    std::int64_t changeID = 0;
    PendingChange::Kind kind = PendingChange::Kind::markSeen;
    std::string accountID;
    // The folder the messages are in.
    std::string mailbox;
    // In the order the caller gave them.
    std::vector<std::int64_t> uids;

    bool operator==(const UndoTicket&) const = default;
};

} // namespace tolvex
