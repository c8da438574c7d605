// An owned, non-blocking TCP socket connected to a server.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tolvex {

class CancelSignal;

class TCPSocket {
public:
    // Resolves `host` and connects to its addresses in turn until one answers, all within `timeout`.
    // With `loopbackOnly`, addresses other than this computer's are never tried. `nameServers`
    // ("address:port", for tests) are asked instead of the system's resolver. Throws ConnectionError
    // (network, timeout, cancelled, or security when loopbackOnly finds no loopback address).
    static TCPSocket connect(const std::string& host, int port, std::chrono::milliseconds timeout,
                             const CancelSignal& cancel, bool loopbackOnly,
                             const std::vector<std::string>& nameServers = {});

    TCPSocket(TCPSocket&& other) noexcept;
    TCPSocket& operator=(TCPSocket&& other) noexcept;
    ~TCPSocket();

    int fd() const { return fd_; }

private:
    explicit TCPSocket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace tolvex
