/*
 * Applies the single-character case mappings to whole strings, and builds the prefix test on the
 * case-blind comparison.
 */
#include "platform/ascii_text.h"

#include <algorithm>

namespace tolvex {

std::string lowercasedASCII(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = lowercasedASCII(c);
    }
    return result;
}

std::string uppercasedASCII(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = uppercasedASCII(c);
    }
    return result;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowercasedASCII(x) == lowercasedASCII(y);
           });
}

bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmedASCII(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    // Some character is known to remain, so the second search succeeds. For "  ab " with spaces
    // trimmed, first is 2 and last is 3, giving length 2.
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace tolvex
