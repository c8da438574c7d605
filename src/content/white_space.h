#pragma once

#include <string>
#include <string_view>

namespace tolvex {

// Trimming and control-character tests on UTF-8 text, shared by the address, draft and quote code.
// "White space and line breaks" is the Unicode set: space separators, tab, LF, VT, FF, CR, NEL,
// U+2028 and U+2029.
struct WhiteSpace {
    static std::string_view trim(std::string_view text);
    // Blanks and tabs only.
    static std::string_view trimBlanks(std::string_view text);
    // Any of the given ASCII characters.
    static std::string_view trimAscii(std::string_view text, std::string_view characters);

    // True when the text holds a control character (category Cc) or any white space or line break.
    static bool hasControlOrSpace(std::string_view text);
    // The text without control characters (category Cc).
    static std::string withoutControls(std::string_view text);
    // Every CR and LF replaced by a blank, other control characters removed.
    static std::string singleLine(std::string_view text);
};

} // namespace tolvex
