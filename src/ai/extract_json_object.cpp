#include "ai/extract_json_object.h"

namespace tolvex {

namespace {

std::optional<AnyJSON> decoded(std::string_view text) {
    try {
        return AnyJSON::decode(text);
    } catch (const AnyJSONDecodingError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<AnyJSON> extractJSONObject(std::string_view text) {
    if (std::optional<AnyJSON> whole = decoded(text); whole && whole->objectValue()) {
        return whole;
    }
    // Braces are ASCII, so byte positions are character positions here.
    const std::size_t first = text.find('{');
    const std::size_t last = text.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || first >= last) {
        return std::nullopt;
    }
    return decoded(text.substr(first, last - first + 1));
}

} // namespace tolvex
