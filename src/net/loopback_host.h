// Whether a host or address is this computer, for connections that may go without encryption.
#pragma once

#include <string_view>

struct sockaddr;

namespace tolvex {

// "localhost" (any case, with or without a final dot), an IPv4 address in 127.0.0.0/8, or "::1"
// (with or without brackets), written as such; names are not resolved.
bool isLoopbackHost(std::string_view host);

// A resolved IPv4 address in 127.0.0.0/8, or ::1 (also as an IPv4-mapped 127 address).
bool isLoopbackAddress(const sockaddr* address);

} // namespace tolvex
