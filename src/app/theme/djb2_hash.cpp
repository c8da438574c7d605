/*
 * Computes the hash in unsigned arithmetic, where overflow wraps by definition, and converts to
 * signed only at the end. From seed 5381, "a" gives 5381 * 33 + 97 = 177670.
 */
#include "app/theme/djb2_hash.h"

#include <unicode/utf8.h>

namespace tolvex {

std::int64_t djb2Hash(std::int64_t seed, std::string_view text) {
    auto h = static_cast<std::uint64_t>(seed);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 scalar = 0;
        // Moves `offset` past the sequence it reads, and gives a negative scalar for a malformed
        // one.
        U8_NEXT(bytes, offset, length, scalar);
        if (scalar < 0) {
            scalar = 0xFFFD;
        }
        h = h * 33 + static_cast<std::uint64_t>(scalar);
    }
    return static_cast<std::int64_t>(h);
}

} // namespace tolvex
