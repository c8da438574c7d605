// Tells a failure of the connection (the server could not be reached, did not answer, or the
// connection was lost or closed) from the server refusing what it was asked.
#pragma once

#include <exception>

namespace tolvex {

// True for a ConnectionError of kind network, timeout or cancelled, and for the offline session's
// error. False for a tagged NO or BAD, a refused sign-in, an unreadable answer and every other error.
bool isConnectionFailure(const std::exception_ptr& failure);

} // namespace tolvex
