// A byte string as the store keeps it: stored as BLOB.
#pragma once

#include <cstdint>
#include <vector>

namespace tolvex {

using Bytes = std::vector<std::uint8_t>;

} // namespace tolvex
