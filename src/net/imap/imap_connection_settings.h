// How one IMAP connection is opened; the same for every account except for the endpoint.
#pragma once

#include "net/tls_settings.h"
#include "sync/session/server_endpoint.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvex {

struct IMAPConnectionSettings {
    ServerEndpoint endpoint;
    TLSSettings tls;
    std::chrono::milliseconds connectTimeout{30'000};
    // For tests: name servers ("address:port") asked instead of the system's resolver.
    std::vector<std::string> nameServers;
    // A wait for the server longer than this fails the command.
    std::chrono::milliseconds ioTimeout{60'000};
    // A command may run the wait above plus the time its bytes take at this rate, and never longer
    // than the cap.
    std::uint64_t minimumBytesPerSecond = 32 * 1024;
    std::chrono::milliseconds commandTimeCap{30 * 60'000};
    // The largest response the server may send, literal contents (message data) not counted.
    std::size_t responseByteLimit = 1'048'576;
    // Unless a command sets its own: the most literal bytes of one response, and the most bytes and
    // responses answering one command.
    std::size_t literalByteLimit = 1'048'576;
    std::uint64_t commandByteLimit = 8 * 1'048'576;
    std::uint64_t commandResponseLimit = 50'000;
};

} // namespace tolvex
