// The server's flags of one message in a folder: the input of MailStore::updateFlags, never stored.
#pragma once

#include <cstdint>

namespace tolvex {

struct FlagState {
    std::int64_t uid = 0;
    bool seen = false;
    bool flagged = false;
    bool answered = false;

    bool operator==(const FlagState&) const = default;
};

} // namespace tolvex
