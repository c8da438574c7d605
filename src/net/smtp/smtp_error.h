// A failure of the SMTP client outside the sending of one message's envelope and content: signing in,
// securing, reading the server, or a message that cannot be offered at all. what() is the text shown to
// the user: the kind's prefix followed by the detail.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tolvex {

class SMTPError : public std::runtime_error {
public:
    enum class Kind {
        connectionFailed,
        invalidResponse,
        sendFailed,
        authenticationFailed,
        commandFailed,
        invalidEmailAddress,
        tlsFailed,
        unexpectedResponse,
        messageTooLarge,
        // The server answered, but too slowly.
        timedOut,
    };

    SMTPError(Kind kind, const std::string& detail);
    // "SMTP message too large: <size> bytes exceeds <limit> byte limit".
    static SMTPError messageTooLarge(std::uint64_t size, std::uint64_t limit);

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace tolvex
