#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvex {

// Appends `bytes` to `out` as UTF-8, with every invalid or truncated sequence replaced by U+FFFD.
void appendRepairedUtf8(std::string& out, std::span<const std::uint8_t> bytes);

// Whether `bytes` are UTF-8 that appendRepairedUtf8 would keep as they are.
bool isValidUtf8(std::span<const std::uint8_t> bytes);

inline bool isValidUtf8(std::string_view text) {
    return isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace tolvex
