/*
 * Catches an OAuth redirect on a loopback socket and hands its result to a blocked caller. The
 * constructor opens the listener and starts one thread, in which serve polls the sockets, collects
 * request bytes and passes a finished header to handleRequest, which parses, answers and then
 * delivers. Callers and the thread share the flags and outcome_ under mutex_; changed_ signals the
 * callers, while the eventfd interrupts the thread's poll. Once the thread runs, it alone closes
 * listener_, so cancel asks for that with a flag and waits for the confirmation.
 */
#include "net/http/loopback_receiver.h"

#include "net/http/oauth_error.h"
#include "platform/async/continuous_clock.h"
#include "platform/cancellation_error.h"
#include "platform/url.h"
#include "platform/utf8_repair.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolvex {

namespace {

constexpr std::size_t maximumRequestBytes = 16384;
// A connection that has not sent its whole request header is dropped after this long.
constexpr auto connectionReadLimit = std::chrono::seconds(10);
constexpr std::size_t maximumPendingConnections = 16;
// How long the listener rests when no connection can be taken (out of descriptors or memory).
constexpr auto acceptPause = std::chrono::milliseconds(200);
constexpr auto sendLimit = std::chrono::seconds(5);

// Replaces each character once in a single pass, so an ampersand that it inserts is not escaped
// again: "<b>" becomes "&lt;b&gt;".
std::string escapedHTML(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Empty pieces are dropped, so doubled separators collapse and an empty text gives an empty
// vector. The separator must not be empty, since start would then stop advancing.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find(separator, start);
        const std::string piece =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + separator.size();
    }
    return pieces;
}

// Reads errno, so call it straight after the failed system call, before another call can overwrite
// the value.
std::string systemError(const char* step) {
    return std::string(step) + ": " + std::strerror(errno);
}

std::string tooLargeAnswer() {
    return "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Runs on the serving thread, so a client that does not read its answer can hold up the other
// connections until sendLimit has passed. It gives up without reporting an error; the caller goes
// on as if the bytes had been sent.
void sendAll(int socket, const std::string& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + sendLimit;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it the
        // process would receive SIGPIPE, which ends it by default.
        const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The remaining time is worked out anew on each turn, so partial sends and early
            // wake-ups do not extend the overall limit. The result of poll is not needed, because
            // the next send shows whether there is room.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
            pollfd ready{socket, POLLOUT, 0};
            ::poll(&ready, 1, static_cast<int>(left.count()));
            continue;
        }
        return;
    }
}

} // namespace

LoopbackReceiver::LoopbackReceiver(std::string expectedState, std::string redirectPath)
    : expectedState_(std::move(expectedState)), redirectPath_(std::move(redirectPath)) {
    // A constructor that throws gets no destructor call, so the descriptors opened so far have to
    // be closed here. The reason string is built before this runs, so the close calls cannot
    // disturb its errno text.
    const auto fail = [this](const std::string& reason) {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        if (wakeFd_ >= 0) {
            ::close(wakeFd_);
        }
        throw OAuthError("Could not open the local sign-in receiver: " + reason);
    };
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        fail(systemError("socket"));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail(systemError("bind"));
    }
    if (::listen(listener_, 16) != 0) {
        fail(systemError("listen"));
    }
    // Binding to port 0 lets the system choose a free port, and the chosen number can only be read
    // back from the socket afterwards. It arrives in network byte order, hence ntohs.
    socklen_t length = sizeof address;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail(systemError("getsockname"));
    }
    port_ = ntohs(address.sin_port);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        fail(systemError("eventfd"));
    }
    // Started last, because serve uses the listener and the eventfd at once and a failure above
    // would otherwise have to stop a running thread.
    thread_ = std::thread([this] { serve(); });
}

LoopbackReceiver::~LoopbackReceiver() {
    {
        // The flag must be set before the wake. In the other order the thread could use up the
        // wake, find stopping_ still false and go back to sleep, and join would hang. The eventfd
        // is closed only after the join, since the thread polls it until then.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    ::close(wakeFd_);
}

// Adds one to the eventfd counter, which stays readable until serve reads it. A wake sent before
// the thread reaches poll is therefore not lost, and several wakes merge into one.
void LoopbackReceiver::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void LoopbackReceiver::serve() {
    struct Pending {
        int socket;
        std::chrono::steady_clock::time_point deadline;
        std::string received;
    };
    std::vector<Pending> connections;
    auto acceptPausedUntil = std::chrono::steady_clock::time_point::min();
    for (;;) {
        {
            // Both requests are looked at on each turn before sleeping. Closing happens here, on
            // the polling thread, so the listener's descriptor is not closed while poll is
            // watching it; changed_ then releases a waiting cancel.
            const std::lock_guard lock(mutex_);
            if (closeRequested_ && listener_ >= 0) {
                ::close(listener_);
                listener_ = -1;
                listenerClosed_ = true;
                changed_.notify_all();
            }
            if (stopping_) {
                break;
            }
        }
        const auto before = std::chrono::steady_clock::now();
        // With every slot taken, a new connection still gets one when a waiting one has sent nothing:
        // idle connections cannot keep the real redirect out until the sign-in times out.
        const auto idle = [&] {
            return std::any_of(connections.begin(), connections.end(),
                               [](const Pending& connection) { return connection.received.empty(); });
        };
        // When no connection can be taken, the listener is left out of the poll set. A queued
        // connection would otherwise make poll return at once, turn after turn, and keep the
        // processor busy.
        const bool accepting = listener_ >= 0 && (connections.size() < maximumPendingConnections || idle());
        const bool paused = accepting && before < acceptPausedUntil;
        std::vector<pollfd> watched;
        watched.push_back({wakeFd_, POLLIN, 0});
        if (accepting && !paused) {
            watched.push_back({listener_, POLLIN, 0});
        }
        // The set holds the eventfd at index 0, then the listener if watched, then the connections
        // in their own order. With the listener watched, connection 0 is at index 2, otherwise at
        // 1. The connections vector must not change between here and the loop that reads the
        // events.
        const std::size_t firstConnection = watched.size();
        auto nearest = paused ? acceptPausedUntil : std::chrono::steady_clock::time_point::max();
        for (const Pending& connection : connections) {
            watched.push_back({connection.socket, POLLIN, 0});
            nearest = std::min(nearest, connection.deadline);
        }
        // A wait of -1 sleeps until an event. Otherwise the wait ends at the nearest deadline or
        // at the end of the accept pause. The cast drops fractions, so one millisecond is added:
        // 9.6 ms left becomes 9, then 10, and poll wakes just past the deadline instead of
        // spinning in front of it.
        int waitMs = -1;
        if (nearest != std::chrono::steady_clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - before);
            waitMs = static_cast<int>(std::max<std::int64_t>(0, left.count()) + 1);
        }
        // An interrupting signal just leads to another turn. Another poll error ends the service,
        // but the cleanup after the loop still sets listenerClosed_, so cancel does not wait for a
        // thread that has gone.
        if (::poll(watched.data(), watched.size(), waitMs) < 0 && errno != EINTR) {
            break;
        }
        // Reading resets the counter to zero; left unread, it would make each following poll
        // return immediately.
        if (watched[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &count, sizeof count);
        }
        // Each request is read up to the blank line that ends its header.
        std::vector<Pending> stillOpen;
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Pending& connection = connections[i];
            const short events = watched[firstConnection + i].revents;
            // Being past the deadline does not skip the read below, so a request completed by
            // bytes already waiting is still answered before its connection closes.
            bool open = now < connection.deadline;
            // Tests for any event, not just POLLIN, because poll also reports hang-ups and errors
            // without being asked. The recv then returns 0 or an error, and the connection is
            // dropped.
            if (events != 0) {
                char chunk[4096];
                const ssize_t count = ::recv(connection.socket, chunk, sizeof chunk, 0);
                if (count > 0) {
                    connection.received.append(chunk, static_cast<std::size_t>(count));
                    // Searches all the bytes received so far, since the blank line may be split
                    // between two reads.
                    const std::size_t end = connection.received.find("\r\n\r\n");
                    if (end != std::string::npos && end + 4 <= maximumRequestBytes) {
                        handleRequest(connection.received.substr(0, end + 4), connection.socket);
                        ::shutdown(connection.socket, SHUT_WR);
                        open = false;
                    } else if (connection.received.size() >= maximumRequestBytes) {
                        sendAll(connection.socket, tooLargeAnswer());
                        ::shutdown(connection.socket, SHUT_WR);
                        open = false;
                    }
                } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    // Closed before the header ended: a cut request is no redirect.
                    open = false;
                }
            }
            if (open) {
                stillOpen.push_back(std::move(connection));
            } else {
                ::close(connection.socket);
            }
        }
        connections = std::move(stillOpen);
        // Accepting comes after the reads, so slots freed in this turn can be used at once.
        if (accepting && !paused && watched.size() > 1 && (watched[1].revents & POLLIN)) {
            while (true) {
                if (connections.size() >= maximumPendingConnections) {
                    // The oldest connection that has sent nothing makes room.
                    auto oldestIdle = connections.end();
                    for (auto at = connections.begin(); at != connections.end(); ++at) {
                        if (at->received.empty() &&
                            (oldestIdle == connections.end() || at->deadline < oldestIdle->deadline))
                            oldestIdle = at;
                    }
                    if (oldestIdle == connections.end())
                        break;
                    ::close(oldestIdle->socket);
                    connections.erase(oldestIdle);
                }
                const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (socket >= 0) {
                    // The deadline is fixed at accept and not renewed by arriving bytes, so a
                    // client sending one byte at a time cannot hold its slot for longer.
                    connections.push_back(
                        {socket, std::chrono::steady_clock::now() + connectionReadLimit, {}});
                    continue;
                }
                // The client left before its connection was taken, or a signal came; neither says
                // anything about the rest of the queue, so the loop tries again.
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK) {
                    // Out of descriptors or memory: the waiting connection stays queued meanwhile.
                    acceptPausedUntil = std::chrono::steady_clock::now() + acceptPause;
                }
                break;
            }
        }
    }
    for (const Pending& connection : connections) {
        ::close(connection.socket);
    }
    const std::lock_guard lock(mutex_);
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
    // Set however the loop ended, because cancel waits on this flag.
    listenerClosed_ = true;
    changed_.notify_all();
}

void LoopbackReceiver::handleRequest(const std::string& request, int socket) {
    // Text that is not valid UTF-8 is parsed as an empty request, which is no redirect. The client
    // still gets a page and the sign-in stays open.
    const std::string text = isValidUtf8(request) ? request : std::string();
    const Redirect redirect = parseRedirect(text, expectedState_, redirectPath_);
    // The page goes out before the result is delivered, so the waiting caller does not wake until
    // sendAll has returned. A failed send does not hold the result back.
    sendAll(socket, answer(redirect));
    if (redirect.code) {
        deliver(Code{*redirect.code});
    } else if (redirect.failure != notARedirect) {
        deliver(Failure{redirect.failure});
    }
}

void LoopbackReceiver::deliver(Outcome outcome) {
    const std::lock_guard lock(mutex_);
    // The first result wins. finished_ stays true after a wait has taken the outcome, so a
    // reloaded redirect page cannot store a second one.
    if (finished_) {
        return;
    }
    finished_ = true;
    outcome_ = std::move(outcome);
    changed_.notify_all();
}

void LoopbackReceiver::cancel() {
    {
        std::unique_lock lock(mutex_);
        closeRequested_ = true;
        // A result already delivered is left in place, so a code that came before the cancel can
        // still be fetched by waitForCode.
        if (!finished_) {
            finished_ = true;
            outcome_ = Cancelled{};
            changed_.notify_all();
        }
        // The serving thread would be waiting for itself here. It returns instead and closes the
        // listener on its next turn, when it sees closeRequested_.
        if (std::this_thread::get_id() == thread_.get_id()) {
            return;
        }
        wake();
        // Once cancel returns, no new connection is accepted.
        changed_.wait(lock, [this] { return listenerClosed_ || stopping_; });
    }
}

std::string LoopbackReceiver::waitForCode(std::chrono::milliseconds timeout, std::stop_token stop) {
    const auto deadline = ContinuousClock::now() + timeout;
    std::optional<Outcome> outcome;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A stored result is checked before the stop request and the timeout, so it is
            // returned even when the timeout is zero or the stop has already been requested.
            if (outcome_) {
                outcome = std::exchange(outcome_, std::nullopt);
                break;
            }
            if (finished_) {
                // Finished and already taken by an earlier wait.
                outcome = Cancelled{};
                break;
            }
            if (stop.stop_requested()) {
                break;
            }
            const auto left = deadline - ContinuousClock::now();
            if (left <= ContinuousClock::duration::zero()) {
                break;
            }
            // Short steps so that the continuous clock decides (it keeps counting through a suspend).
            const auto step = std::min<ContinuousClock::duration>(left, std::chrono::milliseconds(250));
            changed_.wait_for(lock, stop, step, [this] { return outcome_.has_value(); });
        }
    }
    // Called with the mutex released, because cancel locks it itself. It runs on success as well
    // as on timeout, so the listener is closed before this method returns or throws.
    cancel();
    if (!outcome) {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        throw OAuthError("Sign-in timed out.");
    }
    if (const auto* code = std::get_if<Code>(&*outcome)) {
        return code->code;
    }
    if (const auto* failure = std::get_if<Failure>(&*outcome)) {
        throw OAuthError(failure->message);
    }
    throw CancellationError();
}

LoopbackReceiver::Redirect LoopbackReceiver::parseRedirect(const std::string& request,
                                                           const std::string& expectedState,
                                                           const std::string& redirectPath) {
    const Redirect notRedirect{std::nullopt, notARedirect};
    // 1-2. The request line.
    const std::vector<std::string> lines = split(request, "\r\n");
    const std::string requestLine = lines.empty() ? std::string() : lines.front();
    const std::vector<std::string> parts = split(requestLine, " ");
    if (parts.size() < 2 || parts[0] != "GET") {
        return notRedirect;
    }
    // 3. The target.
    const std::optional<Url> url = Url::parse("http://localhost" + parts[1]);
    if (!url || (url->path().empty() ? std::string("/") : url->path()) != redirectPath) {
        return notRedirect;
    }
    // 4. Query items, the first of each name winning.
    std::map<std::string, std::string> items;
    for (const Url::QueryItem& item : url->queryItems()) {
        items.try_emplace(item.name, item.value.value_or(std::string()));
    }
    // 5. A sign-in redirect for this receiver?
    const auto state = items.find("state");
    if ((!items.contains("code") && !items.contains("error")) || state == items.end() ||
        state->second != expectedState) {
        return notRedirect;
    }
    // 6. The provider's error.
    if (const auto error = items.find("error"); error != items.end()) {
        const auto description = items.find("error_description");
        return {std::nullopt, description != items.end() ? description->second : error->second};
    }
    // 7. The code.
    return {items.at("code"), {}};
}

std::string LoopbackReceiver::answer(const Redirect& redirect) {
    // The failure text can come straight from the query, so it is escaped before it goes into the
    // page.
    const std::string message = redirect.code ? "Signed in. You can close this tab and return to Tolvex Mail."
                                              : "Sign-in did not complete: " + escapedHTML(redirect.failure) +
                                                    ". You can close this tab.";
    const std::string body = "<!doctype html><meta charset=utf-8><title>Tolvex Mail</title>"
                             "<p style=\"font:16px -apple-system,sans-serif;margin:40px\">" +
                             message + "</p>";
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           body;
}

} // namespace tolvex
