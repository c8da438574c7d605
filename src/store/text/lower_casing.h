// Full Unicode lower-case mapping, independent of the user's locale, for keys the store keeps
// lower-cased (sender domains, image-sender addresses). Pure; callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tolvex {

struct LowerCasing {
    // The lower-cased form of UTF-8 `text`; invalid bytes become U+FFFD.
    static std::string lower(std::string_view text);
};

} // namespace tolvex
