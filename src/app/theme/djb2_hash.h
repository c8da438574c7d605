#pragma once

#include <cstdint>
#include <string_view>

namespace tolvex {

// The djb2 hash over the Unicode scalars of UTF-8 `text`: h = h * 33 + scalar from `seed`, wrapping in
// 64 bits, read as signed. A malformed byte counts as U+FFFD. Pure; any thread.
std::int64_t djb2Hash(std::int64_t seed, std::string_view text);

} // namespace tolvex
