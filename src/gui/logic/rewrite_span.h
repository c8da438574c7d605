// Which part of a draft's text the AI rewrite sends and replaces: all of it, or, when it ends in quoted
// mail (an attribution line or "> " lines, as QuotedText finds it), only what comes before the quote
// without the blank lines between, so the quote stays as it is. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvex {

struct RewriteSpan {
    // The length in bytes of the leading part of `text` (UTF-8) to rewrite.
    static std::size_t length(std::string_view text);
};

} // namespace tolvex
