// Full Unicode case folding for comparisons made in memory (SQL's lower() folds ASCII only).
// Pure; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvex {

struct CaseFolding {
    // The folded form of UTF-8 `text`; invalid bytes become U+FFFD.
    static std::string fold(std::string_view text);
};

} // namespace tolvex
