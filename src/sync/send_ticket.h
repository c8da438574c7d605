// The handle of a queued outgoing message: what undo send needs to take it back.
#pragma once

#include <cstdint>

namespace tolvex {

struct SendTicket {
    std::int64_t outgoingID = 0;

    bool operator==(const SendTicket&) const = default;
};

} // namespace tolvex
