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
};

} // namespace tolvex
