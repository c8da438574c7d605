// How many terminal columns characters and texts take, and cutting and breaking text to a width. A
// character is one extended grapheme cluster of UTF-8 text; invalid bytes count as U+FFFD. Pure; callable
// from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct TextWidth {
    // 0, 1 or 2 columns for one character (a grapheme cluster, taken whole).
    static int characterWidth(std::string_view character);
    // The sum of the widths of the text's characters.
    static int width(std::string_view text);
    // The text when it fits in `columns`, else its longest start that leaves room for "…", then "…".
    static std::string truncate(std::string_view text, int columns);
    // The text broken into lines of at most `width` columns at spaces; words wider than that are cut.
    static std::vector<std::string> wrap(std::string_view text, int width);
    // Each tab as blanks to the next stop of 8 columns of its line; the canvas draws no tab.
    static std::string expandTabs(std::string_view text);
    // Whether the scalar lies in one of the East Asian ranges drawn two columns wide.
    static bool isWide(char32_t scalar);
};

} // namespace tolvex
