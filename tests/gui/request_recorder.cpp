/*
 * Accepts connections on the loopback address, notes the target of each HTTP request and replies
 * with the same small image. The constructor opens the socket and starts a thread in serve(),
 * which passes one client at a time to answer() and then closes it. The path list is filled on
 * that thread and read from the caller's, so both sides take the mutex. Destruction raises the
 * stop flag and joins the thread before closing the socket it polls.
 */
#include "gui/request_recorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvex::test {

namespace {

// A 1 by 1 transparent PNG.
const unsigned char png[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00,
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00,
    0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00,
    0x01, 0xE9, 0xFA, 0xDC, 0xD8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

} // namespace

RequestRecorder::RequestRecorder() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname() below reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0) {
        throw std::runtime_error("The request recorder could not listen.");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RequestRecorder::~RequestRecorder() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string RequestRecorder::origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> RequestRecorder::paths() const {
    const std::lock_guard lock(mutex_);
    return paths_;
}

void RequestRecorder::serve() {
    while (!stopping_) {
        pollfd watched{listener_, POLLIN, 0};
        // The short wait lets the loop see the stop flag about every 50 ms when no client comes.
        if (::poll(&watched, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            answer(client);
            ::close(client);
        }
    }
}

void RequestRecorder::answer(int client) {
    std::string request;
    char buffer[4096];
    // Reads until the blank line that ends the headers, since they may arrive in pieces. The size
    // limit and the 2 second wait keep a faulty client from holding the thread for good.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 2000) <= 0) {
            break;
        }
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        request.append(buffer, static_cast<std::size_t>(got));
    }
    if (request.empty()) {
        return;
    }
    // For "GET /a.png HTTP/1.1" the spaces are at 3 and 10, so substr(4, 6) gives "/a.png".
    const std::size_t first = request.find(' ');
    const std::size_t second = request.find(' ', first + 1);
    {
        // Recorded before the reply is written, so a client that has its image finds its path in
        // the list.
        const std::lock_guard lock(mutex_);
        paths_.push_back(first == std::string::npos ? request
                                                    : request.substr(first + 1, second - first - 1));
    }
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(sizeof png) +
        "\r\nConnection: close\r\n\r\n";
    // The length is passed because the image contains zero bytes.
    std::string reply = head + std::string(reinterpret_cast<const char*>(png), sizeof png);
    [[maybe_unused]] const ssize_t sent = ::write(client, reply.data(), reply.size());
}

} // namespace tolvex::test
