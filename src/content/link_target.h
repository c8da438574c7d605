#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex {

// A URL taken apart into the pieces the link and mailto code look at. Parsing fails for text that is not
// an absolute URI (no scheme, a blank, a bad escape).
struct LinkTarget {
    std::string scheme;               // lower-cased
    std::string host;                 // empty when there is none
    std::string path;                 // as written, percent-escapes kept
    std::optional<std::string> query; // as written, without "?"

    bool operator==(const LinkTarget&) const = default;

    static std::optional<LinkTarget> parse(std::string_view text);

    // Query items in order, names and values percent-decoded ("+" stays "+"); an item without "="
    // has no value.
    static std::vector<std::pair<std::string, std::optional<std::string>>> queryItems(std::string_view query);
    static std::string percentDecode(std::string_view text);
    // As percentDecode, but none on a malformed escape or when the decoded bytes are not UTF-8.
    static std::optional<std::string> strictPercentDecode(std::string_view text);
};

} // namespace tolvex
