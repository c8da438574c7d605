// One line of the network ledger's summary: every event still kept for one host. A plain value; the
// network activity view identifies a destination by its host.
#pragma once

#include "store/records/timestamp.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tolvex {

struct NetworkDestination {
    std::string host;
    // The distinct kinds seen for the host, in ascending text order.
    std::vector<std::string> kinds;
    std::int64_t count = 0;
    // The time of the newest event.
    Timestamp lastSeen{};
    // True when no event of the host was unencrypted.
    bool allEncrypted = false;

    bool operator==(const NetworkDestination&) const = default;
};

} // namespace tolvex
