#include "gui/logic/rewrite_span.h"

#include "content/quoted_text.h"

#include <string>

namespace tolvex {

namespace {

bool onlyQuotedLines(std::string_view text) {
    bool quoted = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
            if (!line.starts_with('>')) {
                return false;
            }
            quoted = true;
        }
        start = end + 1;
    }
    return quoted;
}

} // namespace

std::size_t RewriteSpan::length(std::string_view text) {
    const QuotedText::Split split = QuotedText::split(text);
    if (!split.quoted) {
        // A text of quoted lines only has no new part to split off.
        return onlyQuotedLines(text) ? 0 : text.size();
    }
    // The quoted remainder runs to the end of the text (less trailing white space): its last
    // occurrence is where it starts.
    std::size_t start = text.rfind(*split.quoted);
    if (start == std::string_view::npos) {
        // Not found as written: cut at the first quoted line instead, never sending the quote.
        start = text.starts_with('>') ? 0 : text.find("\n>");
        if (start == std::string_view::npos) {
            return text.size();
        }
    }
    std::size_t end = start;
    while (end > 0 && std::string_view(" \t\r\n").find(text[end - 1]) != std::string_view::npos) {
        --end;
    }
    return end;
}

} // namespace tolvex
