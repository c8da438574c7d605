/*
 * Turns a host and port into a connected socket object that owns its descriptor. The host is
 * resolved first, by the system or by the given name servers, and the addresses are then tried one
 * after another with a non-blocking connect, whose end is awaited in poll together with the cancel
 * signal. One deadline, fixed before resolving, is shared by the attempts, so a slow address
 * leaves less time for the next. A refused attempt moves on to the next address, while a timeout
 * or cancellation is thrown and ends the whole search.
 */
#include "net/tcp_socket.h"

#include "net/cancel_signal.h"
#include "net/connection_error.h"
#include "net/dns/dns_address.h"
#include "net/loopback_host.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace tolvex {
namespace {

using Clock = std::chrono::steady_clock;

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// Waits for a non-blocking connect to end; returns 0 or the socket error.
int finishConnect(int fd, Clock::time_point deadline, const CancelSignal& cancel, const std::string& where) {
    while (true) {
        // Computed anew on every pass, because an interrupted or expired poll comes back here. The
        // cast drops fractions, so 0.9 ms left counts as 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            throw ConnectionError(ConnectionError::Kind::timeout, "Connecting to " + where + " timed out.");
        pollfd fds[2] = {{fd, POLLOUT, 0}, {cancel.fd(), POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Tested before the result of poll is used, so a cancellation wins even when the connect
        // ended at the same moment.
        if (cancel.isCancelled())
            throw ConnectionError(ConnectionError::Kind::cancelled,
                                  "The connection to " + where + " was closed.");
        if (ready < 0)
            return errno;
        if (ready == 0)
            continue;
        // A socket becomes writable when its connect fails as well as when it succeeds; SO_ERROR
        // tells which, with 0 for success.
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

// The addresses of `name` from the system's resolver; `host` as configured, for the message.
std::vector<DNSAddress::Found> systemAddresses(const std::string& host, const std::string& name, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once per type, and each would
    // be tried again.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0)
        throw ConnectionError(ConnectionError::Kind::network, "The mail server " + host +
                                                                  " could not be found (" +
                                                                  gai_strerror(resolved) + ").");
    // Owned from here on, so the list is freed even if filling the vector throws.
    const std::unique_ptr<addrinfo, AddressListDeleter> list(found);
    std::vector<DNSAddress::Found> addresses;
    for (const addrinfo* address = list.get(); address; address = address->ai_next) {
        DNSAddress::Found entry;
        if (address->ai_addrlen > sizeof entry.address)
            continue;
        std::memcpy(&entry.address, address->ai_addr, address->ai_addrlen);
        entry.length = address->ai_addrlen;
        addresses.push_back(entry);
    }
    return addresses;
}

} // namespace

TCPSocket TCPSocket::connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                             const CancelSignal& cancel, bool loopbackOnly,
                             const std::vector<std::string>& nameServers) {
    const std::string where = host + ":" + std::to_string(port);
    const auto deadline = Clock::now() + timeout;
    if (port <= 0 || port > 65535)
        throw ConnectionError(ConnectionError::Kind::network, "The port of " + where + " is not valid.");

    std::string name = host;
    // An IPv6 literal is configured in brackets but looked up without them: "[::1]" has 5
    // characters, and the 3 from index 1 give "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    const std::vector<DNSAddress::Found> addresses =
        nameServers.empty() ? systemAddresses(host, name, port)
                            : DNSAddress::lookUp(name, port, nameServers, deadline, cancel);

    int lastError = 0;
    bool triedAny = false;
    for (const DNSAddress::Found& found : addresses) {
        const auto* address = reinterpret_cast<const sockaddr*>(&found.address);
        // The resolved address decides, not the name, so a local-sounding name that points
        // elsewhere is skipped.
        if (loopbackOnly && !isLoopbackAddress(address))
            continue;
        triedAny = true;
        const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // Takes the descriptor before connecting, so a failed attempt or an exception from
        // finishConnect closes it.
        TCPSocket candidate(fd);
        int error = 0;
        if (::connect(fd, address, found.length) != 0)
            error = errno == EINPROGRESS ? finishConnect(fd, deadline, cancel, where) : errno;
        if (error == 0)
            return candidate;
        // Overwritten by each failure, so the final message gives the reason of the last address
        // tried.
        lastError = error;
    }
    if (!triedAny)
        throw ConnectionError(ConnectionError::Kind::security,
                              host + " does not resolve to this computer, so the connection is not made "
                                     "without encryption.");
    throw ConnectionError(ConnectionError::Kind::network,
                          "Could not connect to " + where + ": " + std::strerror(lastError) + ".");
}

TCPSocket::TCPSocket(TCPSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TCPSocket& TCPSocket::operator=(TCPSocket&& other) noexcept {
    // Without this test, moving a socket onto itself would close the descriptor it still holds.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TCPSocket::~TCPSocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace tolvex
