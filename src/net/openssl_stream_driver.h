// libetpan's stream driver (mailstream_low) over our own socket and OpenSSL: plain text, TLS from the
// first byte, or TLS started later on the same connection (STARTTLS). TLS always verifies the chain and
// the host name and needs TLS 1.2 or later. Every wait polls a CancelSignal beside the socket, so
// cancelling from another thread wakes a blocked read or write; waits also end after the inactivity
// timeout. Used by the one thread that drives the connection (cancel excepted).
#pragma once

#include "net/cancel_signal.h"
#include "net/connection_error.h"
#include "net/imap/imap_response_guard.h"
#include "net/tcp_socket.h"
#include "net/tls_settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct _mailstream_low;
struct ssl_st;
struct ssl_ctx_st;

namespace tolvex {

class OpenSSLStreamDriver {
public:
    OpenSSLStreamDriver(TCPSocket socket, std::string host, std::shared_ptr<CancelSignal> cancel,
                        std::chrono::milliseconds timeout, std::optional<IMAPResponseGuard> guard);
    ~OpenSSLStreamDriver();
    OpenSSLStreamDriver(const OpenSSLStreamDriver&) = delete;
    OpenSSLStreamDriver& operator=(const OpenSSLStreamDriver&) = delete;

    // Performs the TLS handshake on the connection. Throws ConnectionError (security) when the peer
    // offers no TLS 1.2 or later, its certificate chain is not trusted or is not for the host.
    void startTLS(const TLSSettings& settings);
    bool isEncrypted() const { return ssl_ != nullptr; }
    int fd() const { return socket_.fd(); }

    // Bytes the kernel holds for the connection that nobody has read yet.
    std::size_t unreadSocketBytes() const;
    // Waits until data can be read (true) or the time is up (false). Throws ConnectionError when
    // cancelled or the connection fails.
    bool waitReadable(std::chrono::milliseconds timeout);

    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    // The response guard, when the driver has one.
    IMAPResponseGuard* guard() { return guard_ ? &*guard_ : nullptr; }

    // Starts the clock of a command: from now on every read and write fails once the command has run
    // longer than the timeout plus the time its transferred bytes take at the minimum rate, and in any
    // case once it has run for the command cap (a server that trickles bytes, or announces a large
    // literal and sends it slowly, cannot hold a command open for ever). Without a guard, or before the
    // first call, only the timeout of each wait counts.
    void beginCommand();
    struct CommandDeadline {
        std::uint64_t minimumBytesPerSecond;
        std::chrono::milliseconds cap;
    };
    void setCommandDeadline(CommandDeadline deadline) { deadline_ = deadline; }

    // The failure behind the last read or write that returned an error.
    const std::optional<ConnectionError>& lastError() const { return lastError_; }

    // Wraps the driver into a libetpan stream, which owns it from then on and frees it with itself.
    // Returns null (and frees the driver) when libetpan has no memory.
    static _mailstream_low* makeLow(std::unique_ptr<OpenSSLStreamDriver> driver);

    long read(void* buffer, std::size_t count);
    long write(const void* buffer, std::size_t count);

private:
    enum class Direction { in, out };
    // Polls the socket and the cancel signal. Throws ConnectionError on cancel or timeout.
    void await(Direction direction, std::chrono::milliseconds timeout);
    // A wait of the running command: the timeout, cut to what is left of the command's time.
    void awaitCommand(Direction direction);
    // After a failed recv or send (errno set): waits for the socket when it would block and returns so
    // the call is tried again; throws ConnectionError when the connection is lost.
    void awaitSocketRetry(Direction direction);
    long fail(ConnectionError error);

    TCPSocket socket_;
    std::string host_;
    std::shared_ptr<CancelSignal> cancel_;
    std::chrono::milliseconds timeout_;
    std::optional<IMAPResponseGuard> guard_;
    std::optional<std::chrono::steady_clock::time_point> commandStart_;
    CommandDeadline deadline_{32 * 1024, std::chrono::minutes(30)};
    // Bytes received and sent since the command began.
    std::uint64_t commandTransferred_ = 0;
    // Bytes the guard rewrote that libetpan has not read yet.
    std::string pending_;
    std::size_t pendingAt_ = 0;
    ssl_st* ssl_ = nullptr;
    ssl_ctx_st* context_ = nullptr;
    std::optional<ConnectionError> lastError_;
};

} // namespace tolvex
