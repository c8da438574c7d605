// Sends a LedgeredHTTP request to an address found in mail only when it stays on the public internet:
// the host must pass PublicHostRule, and so must every address the name resolves to. The connection is
// then pinned to a checked address, so a second, different answer of the name service cannot send it
// elsewhere. Cheap to copy; send() blocks (run it on a worker) and may run on several threads at once.
#pragma once

#include "net/http/ledgered_http.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace tolvex {

class PublicHostSender {
public:
    // The numeric addresses (IPv4 dotted quads or IPv6 text) of a host name; empty when it has none.
    // Blocking; called on the sending thread.
    using AddressResolver = std::function<std::vector<std::string>(const std::string& host)>;

    // The address, or one of the addresses its name resolves to, is this computer or a private network.
    class PrivateAddress : public std::runtime_error {
    public:
        explicit PrivateAddress(const std::string& host)
            : std::runtime_error("The address " + host + " is not on the public internet.") {}
    };

    // Without a resolver, the system's name service is asked.
    explicit PublicHostSender(LedgeredHTTP http, AddressResolver resolve = {});

    const LedgeredHTTP& http() const { return http_; }

    // Throws PrivateAddress before anything is recorded or sent; LedgeredHTTP::TransportFailure when the
    // name does not resolve; otherwise what LedgeredHTTP::send throws. A redirect followed under
    // `sameHost` goes to the same host and port, so it keeps the pinned address.
    LedgeredHTTP::Result send(const LedgeredHTTP::Request& request, NetworkLedger::Kind kind,
                              const std::optional<std::string>& accountID, const std::string& detail,
                              LedgeredHTTP::Redirects redirects, std::stop_token stop = {}) const;

    // getaddrinfo over TCP; every address family.
    static std::vector<std::string> systemAddresses(const std::string& host);

private:
    LedgeredHTTP http_;
    AddressResolver resolve_;
};

} // namespace tolvex
