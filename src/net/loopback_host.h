// The one rule for connections that may go without encryption (plain-text IMAP and SMTP, plain http):
// they go to this computer alone. The host as written is judged first, before anything is looked up;
// the addresses a name resolves to are judged again before a plain-text socket connects.
#pragma once

#include <string_view>

struct sockaddr;

namespace tolvex {

struct ServerEndpoint;

// "localhost", "127.0.0.1" or "::1", in any case, with or without brackets; names are not resolved.
bool isLoopbackHost(std::string_view host);

// A resolved IPv4 address in 127.0.0.0/8, or ::1 (also as an IPv4-mapped 127 address).
bool isLoopbackAddress(const sockaddr* address);

// Throws ConnectionError (security) when `endpoint` is plain text to a host that isLoopbackHost refuses.
void requirePlainTextAllowed(const ServerEndpoint& endpoint);

} // namespace tolvex
