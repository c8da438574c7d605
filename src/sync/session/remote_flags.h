// The server's flags of one message.
#pragma once

#include <cstdint>

namespace tolvex {

struct RemoteFlags {
    std::uint32_t uid = 0;
    bool seen = false;
    bool flagged = false;
    bool answered = false;

    bool operator==(const RemoteFlags&) const = default;
};

} // namespace tolvex
