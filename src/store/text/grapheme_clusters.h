// User-perceived characters (extended grapheme clusters) of UTF-8 text, and the Unicode character
// properties the search code tests on them. Pure; callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct GraphemeClusters {
    // The clusters of `text` in order; invalid bytes each become a cluster of their own.
    static std::vector<std::string> split(std::string_view text);
    // The clusters of `text` without the white-space clusters (as isWhiteSpace) at both ends.
    static std::vector<std::string> splitTrimmed(std::string_view text);
    // True when the first code point of `cluster` has the White_Space property.
    static bool isWhiteSpace(std::string_view cluster);
    // `text` without leading and trailing tabs and space separators (general category Zs).
    static std::string_view trimmingSpaces(std::string_view text);
};

} // namespace tolvex
