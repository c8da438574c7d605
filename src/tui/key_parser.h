// Decodes bytes typed at the terminal into keys. Stateless: each buffer is decoded on its own, and a
// sequence split between two buffers is not joined. Invalid UTF-8 and unknown escape sequences give no key.
#pragma once

#include "tui/key.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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

// The key reader's decoding across reads: text between the bracketed-paste marks ("ESC [200~" and
// "ESC [201~") becomes one paste key, however many reads it takes; every other byte goes to KeyParser,
// with a character or a paste mark left unfinished by one read kept for the next. Used by one thread.
class KeyStream {
public:
    // The keys that the bytes read so far complete.
    std::vector<Key> feed(std::span<const std::uint8_t> bytes);
    // Between the marks of a paste whose end has not been read yet.
    bool inPaste() const { return inPaste_; }

private:
    std::vector<Key> typed(std::size_t count);

    KeyParser parser_;
    std::string pending_;
    // The bytes at the start of pending_ kept as the start of a character.
    std::size_t unfinished_ = 0;
    bool inPaste_ = false;
    std::string pasted_;
};

} // namespace tolvex
