// What the MIME parser is given of a raw message, so that no message costs more than a small multiple
// of its size plus a constant: at most `partLimit` MIME parts (attached messages among them),
// `fieldLimit` header fields and `addressLimit` addresses, each counted over the whole message tree.
// Fields and addresses past their limits are left out; the parts past theirs are cut from the message,
// and the readers keep those bytes as text.
//
// This pass decides where every header block and every part ends, and hands the parser only blocks it
// cannot read otherwise: each header block ends with a blank line (one is put before the first line that
// is no header field), and a leading mbox "From " line is left out. A lone CR ends a line when the
// message's first line ends so; a NUL in a header block becomes U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

struct BoundedMessage {
    static constexpr std::size_t partLimit = 5000;
    static constexpr std::size_t fieldLimit = 10000;
    static constexpr std::size_t addressLimit = 10000;

    static BoundedMessage bound(std::string_view raw);

    // The bytes to hand the parser, when they differ from the raw message.
    std::optional<std::string> text;
    // False when the first line is no header field (nor an mbox "From " line): the message has no
    // header block the parser can read, and the whole text is its body.
    bool readable = true;
    // Where the message's own body begins in the raw bytes.
    std::size_t bodyStart = 0;
    // Where in the raw message the parts past the limit begin, when it was cut.
    std::optional<std::size_t> cutAt;
};

} // namespace tolvex
