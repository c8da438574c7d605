// Decodes bytes typed at the terminal into keys. Stateless: each buffer is decoded on its own, and a
// sequence split between two buffers is not joined. Invalid UTF-8 and unknown escape sequences give no key.
#pragma once

#include "tui/key.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tolvex {

class KeyParser {
public:
    std::vector<Key> parse(std::span<const std::uint8_t> bytes) const;
};

} // namespace tolvex
