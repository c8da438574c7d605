// ASCII-only text operations for syntax that is ASCII by definition: protocol words, header and
// parameter names, schemes, host names, tag names. Only A-Z and a-z change case; every other byte,
// UTF-8 sequences included, passes unchanged, whatever the process locale. Pure; callable from any thread.
#pragma once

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

std::string lowercasedASCII(std::string_view text);
std::string uppercasedASCII(std::string_view text);

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);
bool startsWithIgnoringASCIICase(std::string_view text, std::string_view prefix);

// `text` without the leading and trailing bytes that are in `characters`; a view into `text`.
std::string_view trimmedASCII(std::string_view text, std::string_view characters = kASCIIWhiteSpace);

} // namespace tolvex
