/*
 * Folds pure ASCII text in a byte loop and leaves text with any byte from 0x80 up to ICU.
 */
#include "store/text/case_folding.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tolvex {

std::string CaseFolding::fold(std::string_view text) {
    bool ascii = true;
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80) {
            ascii = false;
            break;
        }
    }
    std::string folded;
    if (ascii) {
        // For ASCII, lowering A to Z is already the full Unicode folding.
        folded.assign(text);
        for (char& byte : folded) {
            if (byte >= 'A' && byte <= 'Z') {
                byte = static_cast<char>(byte - 'A' + 'a');
            }
        }
        return folded;
    }
    // Full folding can map one character to several: "ß" becomes "ss".
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase(U_FOLD_CASE_DEFAULT)
        .toUTF8String(folded);
    return folded;
}

} // namespace tolvex
