// The sign-in receiver against clients that split, cut, inflate or pile up their requests, and when
// the process has no descriptors left.
#include "net/http/loopback_receiver.h"
#include "net/http/oauth_error.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace tolvex {
namespace {

using namespace std::chrono_literals;

bool connectSocket(int socket, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

int connectTo(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

void sendText(int socket, const std::string& text) {
    ASSERT_EQ(::send(socket, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// What the receiver answers before it closes the connection (empty after 5 s of nothing).
std::string answerOf(int socket) {
    std::string answer;
    char chunk[4096];
    pollfd ready{socket, POLLIN, 0};
    while (::poll(&ready, 1, 5000) > 0) {
        const ssize_t count = ::recv(socket, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(socket);
    return answer;
}

std::chrono::microseconds processorTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto of = [](const timeval& value) {
        return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
    };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

TEST(LoopbackLimits, TakesOnlyWholeRequestsForTheRedirectPath) {
    LoopbackReceiver receiver("s");
    // Cut short: the connection ends inside the header.
    const int cut = connectTo(receiver.port());
    sendText(cut, "GET /?code=cut&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ::shutdown(cut, SHUT_WR);
    EXPECT_EQ(answerOf(cut), "");
    // Larger than a request header may be.
    const int large = connectTo(receiver.port());
    sendText(large, "GET /?code=large&state=s HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n");
    EXPECT_EQ(answerOf(large).substr(0, 12), "HTTP/1.1 431");
    // Another path of the same port.
    const int elsewhere = connectTo(receiver.port());
    sendText(elsewhere, "GET /elsewhere?code=path&state=s HTTP/1.1\r\n\r\n");
    EXPECT_NE(answerOf(elsewhere).find("not a sign-in redirect"), std::string::npos);
    // Split over segments that arrive apart.
    const int split = connectTo(receiver.port());
    sendText(split, "GET /?code=whole&st");
    std::this_thread::sleep_for(200ms);
    sendText(split, "ate=s HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    std::this_thread::sleep_for(200ms);
    sendText(split, "\r\n");
    EXPECT_NE(answerOf(split).find("Signed in."), std::string::npos);
    EXPECT_EQ(receiver.waitForCode(5s), "whole");
}

TEST(LoopbackLimits, KeepsFewConnectionsWaitingAndRestsWhenOutOfDescriptors) {
    LoopbackReceiver receiver("s");
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    std::vector<int> idle;
    for (int i = 0; i < 24; ++i)
        idle.push_back(connectTo(receiver.port()));
    std::this_thread::sleep_for(300ms);
    // The 24 sockets of this side, and at most 16 taken by the receiver.
    EXPECT_LE(openDescriptors() - before, 24 + 16);
    for (const int socket : idle)
        ::close(socket);
    idle.clear();
    std::this_thread::sleep_for(300ms);

    // No descriptor left for the receiver: connections wait in the queue, and it does not spin.
    for (int i = 0; i < 4; ++i)
        idle.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit saved = limit;
    // No descriptor from the lowest free one up.
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    for (const int socket : idle)
        EXPECT_TRUE(connectSocket(socket, receiver.port()));
    std::this_thread::sleep_for(100ms);
    const auto spent = processorTime();
    std::this_thread::sleep_for(1s);
    const auto used = processorTime() - spent;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_LT(used, 300ms);

    // With descriptors again, the redirect is taken.
    const int redirect = connectTo(receiver.port());
    ASSERT_GE(redirect, 0);
    sendText(redirect, "GET /?code=late&state=s HTTP/1.1\r\n\r\n");
    EXPECT_NE(answerOf(redirect).find("Signed in."), std::string::npos);
    EXPECT_EQ(receiver.waitForCode(5s), "late");
    for (const int socket : idle)
        ::close(socket);
}

TEST(LoopbackLimits, IdleConnectionsMakeRoomForTheRedirect) {
    LoopbackReceiver receiver("s");
    // More idle connections than the receiver keeps waiting, each held open for its whole read limit.
    std::vector<int> idle;
    for (int i = 0; i < 33; ++i)
        idle.push_back(connectTo(receiver.port()));
    const int redirect = connectTo(receiver.port());
    ASSERT_GE(redirect, 0);
    sendText(redirect, "GET /?code=past-the-idle&state=s HTTP/1.1\r\n\r\n");
    // Well within the read limit of the idle ones.
    EXPECT_EQ(receiver.waitForCode(5s), "past-the-idle");
    EXPECT_NE(answerOf(redirect).find("Signed in."), std::string::npos);
    for (const int socket : idle)
        ::close(socket);
}

} // namespace
} // namespace tolvex
