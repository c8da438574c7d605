#pragma once

#include "content/outgoing_message.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tolvex {

// Writes an OutgoingMessage as a MIME message (CRLF line ends, 7-bit safe) through GMime: the plain
// text, with the HTML alternative when the message has one, and the attachments. No header value can
// carry a line break: subjects, names and file names lose their control characters, and addresses or
// the Message-ID that hold one (or white space) stop the build. Pure; any thread.
struct MessageBuilder {
    // An address or identifier that cannot go into a header or the envelope; what() names it.
    struct InvalidValue : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Bcc is written only with `withBcc` (the copy kept in the Drafts folder). Throws InvalidValue.
    static std::vector<std::uint8_t> build(const OutgoingMessage& message,
                                           std::chrono::system_clock::time_point date, bool withBcc = false);

    // The address as the envelope may carry it. Throws InvalidValue for an empty address or one with
    // a control character or white space.
    static const std::string& envelopeAddress(const MailAddress& address);
};

} // namespace tolvex
