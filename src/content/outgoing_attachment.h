#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvex {

// A file sent with an outgoing message: the name offered to the recipient, the content type as given
// (for example "message/rfc822" for a forwarded message) and the decoded content.
struct OutgoingAttachment {
    std::string filename;
    std::string mimeType;
    std::vector<std::uint8_t> data;

    bool operator==(const OutgoingAttachment&) const = default;
};

} // namespace tolvex
