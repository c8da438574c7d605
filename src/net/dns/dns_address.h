// The IPv4 and IPv6 addresses of a host name, asked of given name servers through c-ares: A and AAAA
// queries alone, no hosts file. For tests, which point a connection at a name server of their own. Blocks the
// calling thread; any thread.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

namespace tolvex {

class CancelSignal;

class DNSAddress {
public:
    DNSAddress() = delete;

    struct Found {
        sockaddr_storage address{};
        socklen_t length = 0;
    };

    // The addresses of `host` with `port` filled in, in the servers' order. `servers`: "address:port"
    // entries. Throws ConnectionError: network when none is found, timeout at `deadline`, cancelled
    // when `cancel` is signalled.
    static std::vector<Found> lookUp(const std::string& host, int port,
                                     const std::vector<std::string>& servers,
                                     std::chrono::steady_clock::time_point deadline,
                                     const CancelSignal& cancel);
};

} // namespace tolvex
