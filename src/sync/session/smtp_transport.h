// The interface through which the sync engine submits mail. An account without outgoing settings has
// no transport.
#pragma once

#include "content/outgoing_message.h"

#include <stop_token>

namespace tolvex {

class SMTPTransport {
public:
    virtual ~SMTPTransport() = default;

    // Submits the message; blocks until the server has answered. Throws SendFailure, whose kind
    // decides whether the outbox retries.
    virtual void send(const OutgoingMessage& message) = 0;
    // As above; a transport that can be interrupted ends the call with CancellationError once `stop` is
    // requested. The plain form ignores the token.
    virtual void send(const OutgoingMessage& message, std::stop_token stop) {
        (void)stop;
        send(message);
    }
};

} // namespace tolvex
