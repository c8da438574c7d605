#include "content/encoded_words.h"

namespace tolvex {

bool EncodedWords::lacksPadding(std::string_view raw) {
    return raw.find("=?") != std::string_view::npos && padded(raw) != raw;
}

std::string EncodedWords::padded(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t start = raw.find("=?", at);
        if (start == std::string_view::npos) {
            break;
        }
        // =?charset?B?text?=
        const std::size_t charsetEnd = raw.find('?', start + 2);
        if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= raw.size() ||
            raw[charsetEnd + 2] != '?') {
            out.append(raw.substr(at, start + 2 - at));
            at = start + 2;
            continue;
        }
        const char encoding = raw[charsetEnd + 1];
        const std::size_t textStart = charsetEnd + 3;
        const std::size_t end = raw.find("?=", textStart);
        if (end == std::string_view::npos) {
            break;
        }
        out.append(raw.substr(at, end - at));
        if (encoding == 'B' || encoding == 'b') {
            const std::size_t length = end - textStart;
            if (length % 4 == 2) {
                out += "==";
            } else if (length % 4 == 3) {
                out += '=';
            }
        }
        out += "?=";
        at = end + 2;
    }
    out.append(raw.substr(std::min(at, raw.size())));
    return out;
}

} // namespace tolvex
