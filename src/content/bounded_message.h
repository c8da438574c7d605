// What the MIME parser is given of a raw message, so that no message costs more than a small multiple
// of its size: at most `partLimit` MIME parts, `fieldLimit` header fields in each header block and
// `addressLimit` addresses in each address field. Fields and addresses past their limits are left out;
// the parts past theirs are cut from the message, and the readers keep those bytes as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

struct BoundedMessage {
    static constexpr std::size_t partLimit = 5000;
    static constexpr std::size_t fieldLimit = 1000;
    static constexpr std::size_t addressLimit = 1000;

    // The message within the bounds; absent when it is within them as it stands.
    static std::optional<BoundedMessage> bound(std::string_view raw);

    std::string text;
    // Where in the raw message the parts past the limit begin, when it was cut.
    std::optional<std::size_t> cutAt;
};

} // namespace tolvex
