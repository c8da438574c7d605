/*
 * Lower-cases UTF-8 by way of an ICU UTF-16 string under the root locale, so "I" becomes "i" on a
 * Turkish system too.
 */
#include "store/text/lower_casing.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tolvex {

std::string LowerCasing::lower(std::string_view text) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    return lowered;
}

} // namespace tolvex
