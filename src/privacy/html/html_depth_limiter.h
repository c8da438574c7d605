#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

// Keeps hostile markup from nesting elements deeper than a browser would build them. The HTML5 tree
// builder checks scopes by walking the stack of open elements, so markup nested n deep costs n*n;
// this pass reads the tags of the text the way the tokenizer does, keeps an estimate of the stack of
// open elements that is never smaller than the parser's, and leaves out every start tag that would
// open an element beyond maxDepth (its content then lands in the element at maxDepth). Wherever it is
// unsure how the parser reads a stretch (comments, raw text, CDATA), it counts the elements that may
// open there and ignores the end tags. Linear in the length of the text; pure, any thread.
class HtmlDepthLimiter {
public:
    static constexpr std::size_t maxDepth = 512;

    static std::string limit(std::string_view html);
    // The limited text, or none when no tag had to be left out.
    static std::optional<std::string> limitIfNeeded(std::string_view html);
};

} // namespace tolvex
