/*
 * Walks UTF-8 text one code point at a time with ICU's macros and classifies each one as white
 * space, control character or other. Trimming returns views into the caller's text, so those are
 * valid only as long as that text is; the cleaning functions build new strings. Bytes that are not
 * valid UTF-8 decode to a negative value, count as neither space nor control in the public
 * functions, and are kept.
 */
#include "content/white_space.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace tolvex {
namespace {

// Tab, LF to CR and NEL are control characters by category, and U+2028 and U+2029 have categories
// of their own, so the space separator test would miss them. It does find the blank and U+00A0.
bool isSpaceOrBreak(UChar32 c) {
    if (c == '\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
        return true;
    }
    return c >= 0 && u_charType(c) == U_SPACE_SEPARATOR;
}

// Invalid bytes count as controls here, so callers that want to keep them test for a negative
// value first.
bool isControl(UChar32 c) {
    return c < 0 || u_charType(c) == U_CONTROL_CHAR;
}

// Decodes the next code point; invalid bytes give a negative value and advance by one.
UChar32 next(std::string_view text, std::size_t& index) {
    UChar32 c = 0;
    int32_t i = static_cast<int32_t>(index);
    // The macro reads at least one byte, so the index must be below the size; the loops that call
    // this check it.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    index = static_cast<std::size_t>(i);
    return c;
}

} // namespace

std::string_view WhiteSpace::trim(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t after = start;
        // The position moves on only after the test, so the first character that is not white
        // space stays in the result.
        if (!isSpaceOrBreak(next(text, after))) {
            break;
        }
        start = after;
    }
    std::size_t end = text.size();
    while (end > start) {
        int32_t i = static_cast<int32_t>(end);
        UChar32 c = 0;
        // Steps back over one whole code point and never before start, so the end cannot cut a
        // character in half or pass the front trim.
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(start), i, c);
        if (!isSpaceOrBreak(c)) {
            break;
        }
        end = static_cast<std::size_t>(i);
    }
    return text.substr(start, end - start);
}

std::string_view WhiteSpace::trimBlanks(std::string_view text) {
    return trimAscii(text, " \t");
}

std::string_view WhiteSpace::trimAscii(std::string_view text, std::string_view characters) {
    const std::size_t start = text.find_first_not_of(characters);
    if (start == std::string_view::npos) {
        return {};
    }
    const std::size_t end = text.find_last_not_of(characters);
    return text.substr(start, end - start + 1);
}

bool WhiteSpace::hasControlOrSpace(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const UChar32 c = next(text, index);
        if (c >= 0 && (isControl(c) || isSpaceOrBreak(c))) {
            return true;
        }
    }
    return false;
}

std::string WhiteSpace::withoutControls(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t start = index;
        const UChar32 c = next(text, index);
        if (c >= 0 && isControl(c)) {
            continue;
        }
        // Copies the original bytes of the code point, which also carries invalid bytes over
        // unchanged.
        result.append(text.substr(start, index - start));
    }
    return result;
}

std::string WhiteSpace::singleLine(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t start = index;
        const UChar32 c = next(text, index);
        // Each of the two is replaced on its own, so "a\r\nb" gets two blanks. Tabs are kept.
        if (c == '\r' || c == '\n') {
            result.push_back(' ');
        } else if (c >= 0 && isControl(c) && c != '\t') {
            continue;
        } else {
            result.append(text.substr(start, index - start));
        }
    }
    return result;
}

} // namespace tolvex
