// Reads a raw message (the bytes fetched from the server) into its parts through GMime. Pure: keeps no
// state besides GMime's one-time initialisation; may be called from any thread.
#pragma once

#include "content/message_part.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tolvex {

struct MessagePartReader {
    enum class Depth {
        // An attached message (message/...) is one part standing for its whole content.
        topLevel,
        // An attached message is listed, followed by its own parts.
        intoAttachedMessages,
    };

    // The message's parts in order (multipart containers themselves are not listed), or nothing when
    // the bytes are not a message.
    static std::optional<std::vector<MessagePart>> parse(std::span<const std::uint8_t> raw, Depth depth);
};

} // namespace tolvex
