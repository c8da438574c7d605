// Tells a failure of the connection (the server could not be reached, did not answer, the connection
// was lost or closed, or its answer broke the protocol) from the server refusing what it was asked.
#pragma once

#include <exception>

namespace tolvex {

// True for a ConnectionError of kind network, timeout, cancelled or protocol, and for the offline
// session's error. False for a tagged NO or BAD, a refused sign-in, a text that cannot be sent and every
// other error.
bool isConnectionFailure(const std::exception_ptr& failure);

// True for a ConnectionError of kind protocol: the server's answer broke the protocol, so the session
// that read it is of no further use although the server may answer well the next time.
bool isProtocolFailure(const std::exception_ptr& failure);

} // namespace tolvex
