/*
 * Builds the result in one forward pass and never searches inserted text again: "aaa" with "aa"
 * replaced by "b" gives "ba".
 */
#include "content/text_replacement.h"

namespace tolvex {

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        result.append(text, start, at - start).append(to);
        start = at + from.size();
    }
    result.append(text, start, std::string_view::npos);
    return result;
}

} // namespace tolvex
