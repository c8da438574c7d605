// A proxy on 127.0.0.1 between a client and a server: it passes the client's bytes on as they are, and
// while a rewrite is set the server's line by line through it, which may change, drop or add to a line
// (for a plain-text connection; without a rewrite TLS passes too). It can also fall silent: then nothing
// passes either way while every socket stays open, as on a path that lost its packets. Stopped by the
// destructor.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::test {

class IMAPProxy {
public:
    // Takes one line the server sent (its CRLF included) and returns what the client gets instead.
    using Rewrite = std::function<std::string(const std::string& line)>;

    explicit IMAPProxy(int serverPort);
    ~IMAPProxy();
    IMAPProxy(const IMAPProxy&) = delete;
    IMAPProxy& operator=(const IMAPProxy&) = delete;

    int port() const { return port_; }
    void setRewrite(Rewrite rewrite);
    void setSilent(bool silent) { silent_ = silent; }
    // Connections accepted so far.
    int connections() const { return connections_; }

private:
    void accept();
    void relay(int from, int to, bool fromServer);
    std::string rewritten(const std::string& line);

    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> silent_ = false;
    std::atomic<int> connections_ = 0;
    std::mutex mutex_;
    Rewrite rewrite_;
    std::vector<int> sockets_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace tolvex::test
