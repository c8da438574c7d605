// Decodes bytes typed at the terminal into keys. Stateless: each buffer is decoded on its own, and a
// sequence split between two buffers is not joined. Invalid UTF-8 and unknown escape sequences give no key.
#pragma once

#include "tui/key.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tolvex {

class KeyParser {
public:
    std::vector<Key> parse(std::span<const std::uint8_t> bytes) const;
    // How many bytes at the end (0 to 3) begin a UTF-8 character that `bytes` does not complete. The key
    // reader keeps them for its next read, so that a character split between two reads (a paste) comes
    // whole instead of being dropped.
    static std::size_t unfinishedCharacter(std::span<const std::uint8_t> bytes);
};

} // namespace tolvex
