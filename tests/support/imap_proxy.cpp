/*
 * Relays TCP connections between a client and a server on the loopback interface. An acceptor
 * thread pairs each client with a new server connection and starts two relay threads, one for each
 * direction. mutex_ guards the rewrite and the lists of sockets and threads, while the flags are
 * atomics that the loops check between short polls. Paired sockets are closed only in the
 * destructor, after the threads have been joined, so a descriptor number cannot be reused while a
 * relay still holds it.
 */
#include "support/imap_proxy.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tolvex::test {
namespace {

int listenOnLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0)
        throw std::runtime_error("the proxy cannot listen");
    // The bind left the port at 0, so the kernel picked one; getsockname() tells which.
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Reports failure as -1 instead of throwing, since it runs on the acceptor thread, where an
// escaping exception would end the process.
int connectToLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error result instead of a SIGPIPE that would kill the test process.
        const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

IMAPProxy::IMAPProxy(int serverPort) : serverPort_(serverPort) {
    // The listener and port_ must be set before the thread that uses the listener starts.
    listener_ = listenOnLoopback(port_);
    acceptor_ = std::thread([this] { accept(); });
}

IMAPProxy::~IMAPProxy() {
    stopping_ = true;
    // The acceptor goes first, so no socket or thread is added to the lists while they are being
    // taken down.
    acceptor_.join();
    {
        // Shutting down the sockets wakes relays blocked in a send. The lock is released before
        // the joins, because a relay may need it to finish its round.
        const std::lock_guard lock(mutex_);
        for (const int fd : sockets_)
            shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& thread : threads_)
        thread.join();
    for (const int fd : sockets_)
        ::close(fd);
    ::close(listener_);
}

void IMAPProxy::setRewrite(Rewrite rewrite) {
    const std::lock_guard lock(mutex_);
    rewrite_ = std::move(rewrite);
}

std::string IMAPProxy::rewritten(const std::string& line) {
    Rewrite rewrite;
    {
        const std::lock_guard lock(mutex_);
        // The function is copied under the lock and called outside it, so a rewrite may itself
        // call setRewrite() without a deadlock.
        rewrite = rewrite_;
    }
    return rewrite ? rewrite(line) : line;
}

void IMAPProxy::accept() {
    while (!stopping_) {
        pollfd fds{listener_, POLLIN, 0};
        // The 100 ms limit bounds how long the destructor waits for this loop to see stopping_.
        if (poll(&fds, 1, 100) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int server = connectToLoopback(serverPort_);
        if (server < 0) {
            ::close(client);
            continue;
        }
        // Counted only once the server side is connected too; a client dropped above does not
        // count.
        ++connections_;
        const std::lock_guard lock(mutex_);
        sockets_.push_back(client);
        sockets_.push_back(server);
        threads_.emplace_back([this, client, server] { relay(client, server, false); });
        threads_.emplace_back([this, client, server] { relay(server, client, true); });
    }
}

void IMAPProxy::relay(int from, int to, bool fromServer) {
    std::string pending;
    while (!stopping_) {
        // Nothing is read during silence, so bytes wait in the kernel's buffers and pass on when
        // it ends. A close by the peer also goes unnoticed until then.
        if (silent_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd fds{from, POLLIN, 0};
        if (poll(&fds, 1, 100) <= 0)
            continue;
        char chunk[16384];
        const ssize_t got = recv(from, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        bool rewriting = false;
        if (fromServer) {
            const std::lock_guard lock(mutex_);
            rewriting = static_cast<bool>(rewrite_);
        }
        // Without a rewrite every byte passes at once (TLS records end anywhere).
        if (!rewriting && pending.empty()) {
            if (!sendAll(to, std::string(chunk, static_cast<std::size_t>(got))))
                break;
            continue;
        }
        pending.append(chunk, static_cast<std::size_t>(got));
        std::string out;
        // With "* OK\r\n* 1 EX" pending, the first line is rewritten and "* 1 EX" stays until its
        // end arrives.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            out += rewritten(pending.substr(0, end + 1));
            pending.erase(0, end + 1);
        }
        // A long line without its end yet (a literal's contents) passes on unchanged.
        if (pending.size() > 65536) {
            out += pending;
            pending.clear();
        }
        if (!out.empty() && !sendAll(to, out))
            break;
    }
    // The other side learns of the end, as through a real path.
    shutdown(to, SHUT_WR);
}

} // namespace tolvex::test
