/*
 * Walks bytes one sequence at a time to repair or check UTF-8. sequenceAt judges the sequence at
 * an offset, and both public functions advance by the size it reports, so they agree on what is
 * valid.
 */
#include "platform/utf8_repair.h"

#include <cstddef>

namespace tolvex {

namespace {

// size is at least 1 even for an invalid lead byte, which keeps the callers' loops moving.
struct Sequence {
    std::size_t size = 1;
    bool valid = false;
};

// The sequence that starts at `at`: its lead byte with as many of the continuation bytes it asks for
// as follow it, and whether they encode one character (no overlong form, no surrogate).
Sequence sequenceAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint8_t lead = bytes[at];
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        return {1, true};
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    }
    // The bytes E2 82 AC keep 2 of the lead, then grow to 82 and 20AC (hexadecimal), above the
    // lowest 800 for three bytes.
    std::uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    std::size_t taken = 1;
    while (length != 0 && taken < length && at + taken < bytes.size() && (bytes[at + taken] & 0xC0) == 0x80) {
        code = (code << 6) | (bytes[at + taken] & 0x3F);
        ++taken;
    }
    // The lowest value rejects overlong forms such as E0 80 80, which would spell 0 in three
    // bytes.
    const bool valid = length != 0 && taken == length && code >= lowest && code <= 0x10FFFF &&
                       !(code >= 0xD800 && code <= 0xDFFF);
    return {taken, valid};
}

} // namespace

void appendRepairedUtf8(std::string& out, std::span<const std::uint8_t> bytes) {
    const char* const replacement = "\xEF\xBF\xBD";
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Sequence sequence = sequenceAt(bytes, at);
        if (sequence.valid) {
            out.append(reinterpret_cast<const char*>(bytes.data() + at), sequence.size);
        } else {
            // A truncated run becomes one mark: E2 82 before a space is two bytes taken and one
            // U+FFFD.
            out.append(replacement);
        }
        at += sequence.size;
    }
}

bool isValidUtf8(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Sequence sequence = sequenceAt(bytes, at);
        if (!sequence.valid) {
            return false;
        }
        at += sequence.size;
    }
    return true;
}

} // namespace tolvex
