// Header texts decoded from their raw form, forgiving base64 encoded words that lack their padding
// ("=?utf-8?B?w6k?=" is "é"), which GMime would otherwise drop. Pure; any thread (GMime initialised).
#pragma once

#include <string>
#include <string_view>

namespace tolvex {

struct EncodedWords {
    // The raw value with "=" added to every base64 encoded word whose text is short of a multiple of 4.
    static std::string padded(std::string_view raw);
    // Whether `padded` would change the value.
    static bool lacksPadding(std::string_view raw);
    // The raw value with every encoded word made a UTF-8 one, adjacent words of one charset decoded
    // together (a character split between them is joined) and bytes that do not decode U+FFFD: the
    // parser would drop a character cut short at the end of a word, and what follows it.
    static std::string inUTF8(std::string_view raw);
};

} // namespace tolvex
