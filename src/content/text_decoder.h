// The one rule by which text leaves a received message (bodies, texts for replies and forwards, file
// names): the declared charset through ICU; a missing, unknown or wrong one gives UTF-8 when the bytes
// are valid UTF-8, else Windows-1252; bytes that still do not decode become U+FFFD (text declared as
// UTF-8 keeps its valid characters, a stray byte is U+FFFD). Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvex {

struct TextDecoder {
    // `charset` empty: none declared. A charset is wrong when the bytes hold a sequence it does not
    // define.
    static std::string decode(std::span<const std::uint8_t> bytes, std::string_view charset);
    static std::string decode(std::string_view bytes, std::string_view charset);
    // In the declared charset, every sequence it does not define U+FFFD, when ICU knows the charset;
    // else as `decode` reads it. For short texts that name their charset, such as encoded words.
    static std::string decodeReplacing(std::string_view bytes, std::string_view charset);
};

} // namespace tolvex
