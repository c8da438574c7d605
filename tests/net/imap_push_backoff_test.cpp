// The push watch against a server that breaks the response limit as soon as IDLE has started: every
// session signs in, idles and fails at once. The watch must back off instead of signing in again about
// once a second. The watch runs on a clock twenty times faster, so a minute takes three seconds.
#include "net/imap/imap_client.h"
#include "net/imap/imap_push_watch.h"
#include "net/imap/live_imap_session.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double timeScale = 0.05;

// Accepts any number of connections; each signs in, and one that starts IDLE gets a response far
// past the limit. Keeps the time of every sign-in.
class IdleBreakingPeer {
public:
    IdleBreakingPeer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 16) != 0)
            throw std::runtime_error("the peer cannot listen");
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptAll(); });
    }

    ~IdleBreakingPeer() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (std::thread& connection : connections_)
            connection.join();
        ::close(listener_);
    }

    int port() const { return port_; }

    std::vector<Clock::time_point> signIns() {
        std::lock_guard lock(mutex_);
        return signIns_;
    }

    // Waits until `count` sign-ins have come, or 20 seconds have passed.
    bool waitForSignIns(std::size_t count) {
        std::unique_lock lock(mutex_);
        return signedIn_.wait_for(lock, 20s, [&] { return signIns_.size() >= count; });
    }

private:
    void acceptAll() {
        while (!stopping_) {
            pollfd fds{listener_, POLLIN, 0};
            if (poll(&fds, 1, 200) <= 0)
                continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            connections_.emplace_back([this, fd] { serve(fd); });
        }
    }

    void send(int fd, const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            done += static_cast<std::size_t>(sent);
        }
    }

    void serve(int fd) {
        send(fd, "* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN] ready\r\n");
        std::string buffered;
        while (!stopping_) {
            const std::size_t end = buffered.find("\r\n");
            if (end == std::string::npos) {
                pollfd fds{fd, POLLIN, 0};
                if (poll(&fds, 1, 200) < 0)
                    break;
                if (!(fds.revents & (POLLIN | POLLHUP)))
                    continue;
                char chunk[4096];
                const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
                if (got <= 0)
                    break;
                buffered.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            const std::string line = buffered.substr(0, end);
            buffered.erase(0, end + 2);
            const std::string tag = line.substr(0, line.find(' '));
            const std::string command = line.substr(tag.size() + 1);
            if (command.rfind("LOGIN", 0) == 0) {
                {
                    std::lock_guard lock(mutex_);
                    signIns_.push_back(Clock::now());
                }
                signedIn_.notify_all();
                send(fd, tag + " OK [CAPABILITY IMAP4rev1 IDLE] signed in\r\n");
            } else if (command.rfind("SELECT", 0) == 0) {
                send(fd, "* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n" + tag + " OK selected\r\n");
            } else if (command.rfind("IDLE", 0) == 0) {
                send(fd, "+ idling\r\n* OK " + std::string(2 * 1024 * 1024, 'x') + "\r\n");
            } else if (command.rfind("LOGOUT", 0) == 0) {
                send(fd, "* BYE\r\n" + tag + " OK bye\r\n");
                break;
            } else {
                send(fd, tag + " OK done\r\n");
            }
        }
        ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::vector<std::thread> connections_;
    std::mutex mutex_;
    std::condition_variable signedIn_;
    std::vector<Clock::time_point> signIns_;
};

TEST(ImapPushBackoff, SessionsThatFailRightAfterIdleStartedBackOff) {
    IdleBreakingPeer peer;
    const ServerEndpoint endpoint{"127.0.0.1", peer.port(), TransportSecurity::plainText};
    auto client = std::make_shared<IMAPClient>(LiveIMAPSession::connectionSettings(endpoint, {}), "alice");
    client->connectWithPassword("secret");
    auto changes = std::make_shared<FolderChangeStream>();
    IMAPPushWatch watch(client, "INBOX", changes, timeScale);

    // The main connection's sign-in, then the watch's first three: the watch keeps trying.
    ASSERT_TRUE(peer.waitForSignIns(4));
    const Clock::time_point firstWatchSignIn = peer.signIns()[1];
    const auto minute = std::chrono::duration_cast<Clock::duration>(60s * timeScale);
    // The watch's seventh sign-in, or 20 seconds: either ends its first minute.
    const bool seventh = peer.waitForSignIns(8);
    std::vector<Clock::time_point> signIns = peer.signIns();
    watch.stop();
    client->disconnect();

    std::size_t inFirstMinute = 0;
    for (std::size_t index = 1; index < signIns.size(); ++index)
        inFirstMinute += signIns[index] - firstWatchSignIn < minute ? 1 : 0;
    EXPECT_LE(inFirstMinute, 6u) << (seventh ? "" : "(fewer than seven sign-ins in all)");
}

} // namespace
} // namespace tolvex
