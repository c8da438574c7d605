#include "ai/extract_json_object.h"

namespace tolvex {

std::optional<AnyJSON> extractJSONObject(std::string_view text) {
    if (std::optional<AnyJSON> whole = AnyJSON::decodeIfValid(text); whole && whole->objectValue()) {
        return whole;
    }
    // Braces are ASCII, so byte positions are character positions here.
    const std::size_t first = text.find('{');
    const std::size_t last = text.rfind('}');
    if (first == std::string_view::npos || last == std::string_view::npos || first >= last) {
        return std::nullopt;
    }
    return AnyJSON::decodeIfValid(text.substr(first, last - first + 1));
}

} // namespace tolvex
