// Reads a raw message (the bytes fetched from the server) into its parts through GMime. Pure: keeps no
// state besides GMime's one-time initialisation; may be called from any thread.
#pragma once

#include "content/message_part.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tolvex {

struct MessagePartReader {
    enum class Depth {
        // An attached message (message/...) is one part standing for its whole content.
        topLevel,
        // An attached message is listed, followed by its own parts. An attached message inside another
        // one is listed without content: its bytes are already in the outer one.
        intoAttachedMessages,
    };

    // Whether a part's content is wanted; the content of the other parts is not read.
    using ContentFilter = std::function<bool(const MessagePart&)>;

    // The message's parts in order (multipart containers themselves are not listed), or nothing when
    // the bytes are not a message. Without a filter every part's content is read. When parts are
    // nested past GMime's limit, the parts above it are kept and the message's body as it stands
    // follows as one more text/plain part, so that what lies below is not lost.
    static std::optional<std::vector<MessagePart>> parse(std::span<const std::uint8_t> raw, Depth depth,
                                                         const ContentFilter& wantsContent = {});

    // The Content-Type a part is read as: the value as written when its media type is a valid
    // type/subtype pair; "text/plain" in place of an invalid media type (its parameters kept); the
    // parser's default when the part has none ("message/rfc822" inside a digest, else "text/plain").
    static std::string contentTypeOf(std::optional<std::string_view> written, std::string_view fallback);
};

} // namespace tolvex
