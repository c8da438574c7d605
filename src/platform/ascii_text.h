// ASCII-only text operations for syntax that is ASCII by definition: protocol words, header and
// parameter names, schemes, host names, tag names. Only A-Z and a-z change case; every other byte,
// UTF-8 sequences included, passes unchanged, whatever the process locale. Pure; callable from any thread.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace tolvex {

// The characters C's isspace() accepts in the "C" locale.
inline constexpr std::string_view kASCIIWhiteSpace = " \t\n\v\f\r";

constexpr char lowercasedASCII(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char uppercasedASCII(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string lowercasedASCII(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = lowercasedASCII(c);
    }
    return result;
}

inline std::string uppercasedASCII(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = uppercasedASCII(c);
    }
    return result;
}

inline bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lowercasedASCII(x) == lowercasedASCII(y);
           });
}

inline bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsIgnoringASCIICase(text.substr(0, prefix.size()), prefix);
}

// `text` without the leading and trailing bytes that are in `characters`; a view into `text`.
inline std::string_view trimmedASCII(std::string_view text, std::string_view characters = kASCIIWhiteSpace) {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

} // namespace tolvex
