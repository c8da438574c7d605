/*
 * Decides whether a host or address is this computer, and refuses plain-text endpoints that are
 * not. One test reads the host as text and the other a resolved socket address; the endpoint check
 * uses the text test only.
 */
#include "net/loopback_host.h"

#include "net/connection_error.h"
#include "sync/session/server_endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace tolvex {

bool isLoopbackHost(std::string_view host) {
    std::string name(host);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    return name == "localhost" || name == "127.0.0.1" || name == "::1";
}

bool isLoopbackAddress(const sockaddr* address) {
    if (!address)
        return false;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
            return v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

void requirePlainTextAllowed(const ServerEndpoint& endpoint) {
    if (endpoint.security == TransportSecurity::plainText && !isLoopbackHost(endpoint.host))
        throw ConnectionError(
            ConnectionError::Kind::security,
            "Unencrypted connections are only allowed to this computer (localhost, 127.0.0.1 "
            "or ::1). Choose SSL/TLS or STARTTLS for " +
                endpoint.host + ".");
}

} // namespace tolvex
