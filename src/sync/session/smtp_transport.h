// The interface through which the sync engine submits mail. An account without outgoing settings has
// no transport.
#pragma once

#include "content/outgoing_message.h"

namespace tolvex {

class SMTPTransport {
public:
    virtual ~SMTPTransport() = default;

    // Submits the message; blocks until the server has answered. Throws SendFailure, whose kind
    // decides whether the outbox retries.
    virtual void send(const OutgoingMessage& message) = 0;
};

} // namespace tolvex
