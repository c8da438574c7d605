// A file size as the terminal client shows it: 1000-based units ("840 bytes", "12 KB", "3.4 MB",
// "1.25 GB"). Pure.
#pragma once

#include <cstdint>
#include <string>

namespace tolvex {

struct ByteCountText {
    static std::string file(std::int64_t bytes);
};

} // namespace tolvex
