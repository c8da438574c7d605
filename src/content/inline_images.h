// The images a message carries for its cid: URLs, keyed by Content-ID, and the key a cid: URL names.
// The HTML is not rewritten: the message view answers cid: requests from the table. Stateless; any thread.
#pragma once

#include "content/inline_image.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace tolvex {

struct InlineImages {
    // Every image part with a Content-ID, also those inside attached messages; SVG is never collected.
    // A later part with the same Content-ID replaces an earlier one. Empty when the bytes do not parse.
    static std::map<std::string, InlineImage> collect(std::span<const std::uint8_t> raw);

    // The Content-ID that a cid: URL names (percent-decoded when that succeeds); nothing for any other URL.
    static std::optional<std::string> contentID(const std::string& url);
};

} // namespace tolvex
