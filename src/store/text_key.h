// The short key that the Message-ID and thread indexes of table `message` hold in place of the texts:
// the first eight bytes after an opening '<' (zero-padded), so that texts that sort together stay near
// each other in the index as with the texts themselves, then four bytes of an FNV-1a hash of the whole
// text, which tell apart most texts with the same start. Entries of some twenty bytes instead of some
// seventy fill far fewer index pages, so a batch of rows with scattered texts changes fewer of them.
// Different texts may share a key: every query by one compares the text as well. The stored keys depend
// on this exact function; changing it needs a migration that computes them again.
#pragma once

#include "store/records/bytes.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

struct TextKey {
    static constexpr std::size_t kStartBytes = 8;

    static Bytes of(std::string_view text) {
        std::uint32_t hash = 2166136261u;
        for (const char c : text) {
            hash ^= static_cast<std::uint8_t>(c);
            hash *= 16777619u;
        }
        const std::string_view start = text.substr(text.starts_with('<') ? 1 : 0, kStartBytes);
        Bytes key(kStartBytes + 4, 0);
        std::copy(start.begin(), start.end(), key.begin());
        for (std::size_t index = 0; index < 4; ++index)
            key[kStartBytes + index] = static_cast<std::uint8_t>(hash >> (24 - 8 * index));
        return key;
    }

    static Bytes of(const std::string& text) { return of(std::string_view(text)); }

    static std::optional<Bytes> of(const std::optional<std::string>& text) {
        if (!text)
            return std::nullopt;
        return of(std::string_view(*text));
    }
};

} // namespace tolvex
