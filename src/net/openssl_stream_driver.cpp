/*
 * Carries libetpan's byte stream over a TCP socket, in plain text or, after startTLS, through
 * OpenSSL. A table of small functions forwards libetpan's calls to the driver object that makeLow
 * handed over. Reads and writes retry when they would block and wait in `await`, which watches the
 * socket and the cancel signal together; awaitCommand adds a limit for the whole command. Received
 * bytes pass the optional guard before libetpan sees them. Errors do not cross libetpan's C code
 * as exceptions: read and write keep them in lastError_ and return -1.
 */
#include "net/openssl_stream_driver.h"

#include <libetpan/libetpan.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvex {
namespace {

using Clock = std::chrono::steady_clock;

OpenSSLStreamDriver* driverOf(mailstream_low* low) {
    return static_cast<OpenSSLStreamDriver*>(low->data);
}

ssize_t lowRead(mailstream_low* low, void* buffer, size_t count) {
    return driverOf(low)->read(buffer, count);
}

ssize_t lowWrite(mailstream_low* low, const void* buffer, size_t count) {
    return driverOf(low)->write(buffer, count);
}

// The socket closes with the driver, in lowFree.
int lowClose(mailstream_low*) {
    return 0;
}

int lowGetFD(mailstream_low* low) {
    return driverOf(low)->fd();
}

// Ends the ownership that makeLow passed on. The struct comes from libetpan's C allocation, so it
// is released with `free`, while the driver needs `delete` to run its destructor.
void lowFree(mailstream_low* low) {
    delete driverOf(low);
    low->data = nullptr;
    free(low);
}

// Nothing to do: cancelling goes through the CancelSignal, which read, write and await check
// themselves.
void lowCancel(mailstream_low*) {}

struct ::mailstream_cancel* lowGetCancel(mailstream_low*) {
    return nullptr;
}

// No chain is handed out; the certificate has already been checked by OpenSSL in startTLS.
carray* lowGetCertificateChain(mailstream_low*) {
    return nullptr;
}

// Filled by position, so the order has to follow the fields of libetpan's struct.
mailstream_low_driver openSSLDriver = {
    lowRead, lowWrite, lowClose, lowGetFD, lowFree, lowCancel, lowGetCancel, lowGetCertificateChain,
    nullptr, nullptr,  nullptr,
};

// Peeks at the newest error and leaves it in the queue, so asking twice gives the same text.
std::string openSSLErrorText() {
    const unsigned long code = ERR_peek_last_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Reason numbers are unique only within one OpenSSL library, so the library is compared first.
bool isVersionRefusal(unsigned long code) {
    if (ERR_GET_LIB(code) != ERR_LIB_SSL)
        return false;
    const int reason = ERR_GET_REASON(code);
    return reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
           reason == SSL_R_NO_PROTOCOLS_AVAILABLE || reason == SSL_R_WRONG_SSL_VERSION;
}

// Expects the host without brackets, as the constructor leaves it; inet_pton does not accept
// "[::1]".
bool isAddressLiteral(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// OpenSSL writes to the socket itself, without MSG_NOSIGNAL: a peer that has hung up would raise
// SIGPIPE and end the process. This thread blocks it for the call and drops one it caused.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Remembers a SIGPIPE that was already waiting, so that the destructor does not swallow a
        // signal this call did not cause.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeBlock() {
        // The cleanup calls below may change errno; the caller should see what the wrapped call
        // left.
        const int savedErrno = errno;
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                // A zero timeout takes the waiting signal without blocking. This has to happen
                // before the old mask returns, or the signal would be delivered at that moment.
                const timespec now{};
                sigtimedwait(&pipe_, nullptr, &now);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        errno = savedErrno;
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool wasPending_ = false;
};

} // namespace

OpenSSLStreamDriver::OpenSSLStreamDriver(TCPSocket socket, std::string host,
                                         std::shared_ptr<CancelSignal> cancel,
                                         std::chrono::milliseconds timeout,
                                         std::optional<IMAPResponseGuard> guard)
    : socket_(std::move(socket)), host_(std::move(host)), cancel_(std::move(cancel)), timeout_(timeout),
      guard_(std::move(guard)) {
    // The bare form is what the certificate check and the address test need: "[::1]" becomes
    // "::1".
    if (host_.size() > 2 && host_.front() == '[' && host_.back() == ']')
        host_ = host_.substr(1, host_.size() - 2);
}

// Skips the close notify after a cancel, when nothing more should be sent. SSL_free leaves the
// descriptor open, as it belongs to socket_, which is destroyed after this body.
OpenSSLStreamDriver::~OpenSSLStreamDriver() {
    if (ssl_) {
        // A close notify, without waiting for the peer's.
        if (!cancel_->isCancelled()) {
            const SigpipeBlock noSigpipe;
            SSL_shutdown(ssl_);
        }
        SSL_free(ssl_);
    }
    if (context_)
        SSL_CTX_free(context_);
}

// Runs the TLS handshake on the connected socket and returns only once the certificate and the
// host name have been accepted. Unlike read and write it throws its errors to the caller; whatever
// was created by then is freed by the destructor. Call it at most once per driver, since context_
// and ssl_ are assigned without freeing earlier ones.
void OpenSSLStreamDriver::startTLS(const TLSSettings& settings) {
    const auto securityError = [this](const std::string& text) {
        return ConnectionError(ConnectionError::Kind::security, text);
    };
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_)
        throw securityError("TLS is not available: " + openSSLErrorText());
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    // Makes SSL_connect itself fail on a certificate that does not verify; an OpenSSL client would
    // otherwise carry on.
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(context_) != 1)
        throw securityError("The system's trusted certificates could not be loaded.");
    // The extra certificate is added to the system's own and does not replace them.
    if (settings.extraTrustAnchor &&
        SSL_CTX_load_verify_locations(context_, settings.extraTrustAnchor->c_str(), nullptr) != 1)
        throw securityError("The trusted certificate " + settings.extraTrustAnchor->string() +
                            " could not be loaded.");

    ssl_ = SSL_new(context_);
    if (!ssl_)
        throw securityError("TLS is not available: " + openSSLErrorText());
    // Lets a retried SSL_write pass its data from another address; OpenSSL otherwise treats that
    // as an error.
    SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    X509_VERIFY_PARAM* verify = SSL_get0_param(ssl_);
    // A wildcard has to be a whole label: "*.example.org" can match, "w*.example.org" cannot.
    X509_VERIFY_PARAM_set_hostflags(verify, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool address = isAddressLiteral(host_);
    // Addresses and names are matched against different certificate entries. Set before the
    // handshake, the check becomes part of verification and yields the mismatch codes tested
    // below.
    const int named = address ? X509_VERIFY_PARAM_set1_ip_asc(verify, host_.c_str())
                              : X509_VERIFY_PARAM_set1_host(verify, host_.c_str(), 0);
    if (named != 1)
        throw securityError("The host name " + host_ + " cannot be checked against a certificate.");
    // Server name indication carries DNS names only, so an address is not sent.
    if (!address)
        SSL_set_tlsext_host_name(ssl_, host_.c_str());
    SSL_set_fd(ssl_, socket_.fd());

    // One deadline for the whole handshake: a server that sends a little at a time does not get a
    // fresh timeout with each wait.
    const auto deadline = Clock::now() + timeout_;
    while (true) {
        ERR_clear_error();
        int result = 0;
        {
            const SigpipeBlock noSigpipe;
            result = SSL_connect(ssl_);
        }
        if (result == 1)
            break;
        const int reason = SSL_get_error(ssl_, result);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if ((reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) && left.count() > 0) {
            await(reason == SSL_ERROR_WANT_READ ? Direction::in : Direction::out, left);
            continue;
        }
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
            throw ConnectionError(ConnectionError::Kind::timeout,
                                  "The secure connection to " + host_ + " timed out.");
        // The certificate result is looked at before the general causes. A refused certificate
        // also shows up as a plain handshake failure, and the later texts would hide the real
        // reason.
        const long verified = SSL_get_verify_result(ssl_);
        if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH)
            throw securityError("The server's certificate is not valid for " + host_ +
                                "; the connection was refused.");
        if (verified != X509_V_OK)
            throw securityError("The server's certificate for " + host_ + " is not trusted (" +
                                X509_verify_cert_error_string(verified) + "); the connection was refused.");
        if (isVersionRefusal(ERR_peek_last_error()))
            throw securityError(host_ + " does not offer TLS 1.2 or later; the connection was refused.");
        if (reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_ZERO_RETURN)
            throw ConnectionError(ConnectionError::Kind::network,
                                  host_ + " closed the connection while it was being secured.");
        throw securityError("The secure connection to " + host_ + " failed: " + openSSLErrorText() + ".");
    }
}

// Counts what waits in the socket alone, not bytes in pending_ or already inside OpenSSL; under
// TLS these are still encrypted. A failed query counts as nothing waiting.
std::size_t OpenSSLStreamDriver::unreadSocketBytes() const {
    int waiting = 0;
    if (ioctl(socket_.fd(), FIONREAD, &waiting) != 0)
        return 0;
    return waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

// Data may already have left the socket, kept in pending_ or decrypted inside OpenSSL, where poll
// cannot see it. Without this first test the wait could time out with data at hand. Only a timeout
// becomes false; a cancel or a network error is still thrown.
bool OpenSSLStreamDriver::waitReadable(std::chrono::milliseconds timeout) {
    if (pendingAt_ < pending_.size() || (ssl_ && SSL_pending(ssl_) > 0))
        return true;
    try {
        await(Direction::in, timeout);
        return true;
    } catch (const ConnectionError& error) {
        if (error.kind() == ConnectionError::Kind::timeout)
            return false;
        throw;
    }
}

// Returns when the socket has something to report, and throws on cancel, timeout or a failed poll.
// The remaining time is worked out anew in each round, so an interrupted poll does not lengthen
// the wait.
void OpenSSLStreamDriver::await(Direction direction, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        if (cancel_->isCancelled())
            throw ConnectionError(ConnectionError::Kind::cancelled,
                                  "The connection to " + host_ + " was closed.");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Also keeps a negative number away from poll, which would take it as waiting without end.
        if (left.count() <= 0)
            throw ConnectionError(ConnectionError::Kind::timeout, host_ + " did not answer in time.");
        pollfd fds[2] = {{socket_.fd(), static_cast<short>(direction == Direction::in ? POLLIN : POLLOUT), 0},
                         {cancel_->fd(), POLLIN, 0}};
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            throw ConnectionError(ConnectionError::Kind::network,
                                  "The connection to " + host_ + " failed: " + std::strerror(errno) + ".");
        // Any socket event ends the wait, errors and hang-ups included; the next read or write
        // then finds the cause. When the cancel descriptor fired, the loop goes round to the check
        // at its top.
        if (ready > 0 && fds[1].revents == 0 && fds[0].revents != 0)
            return;
    }
}

// Starts the clock and the byte count that awaitCommand works with. Until the first call, each
// wait is limited by timeout_ alone.
void OpenSSLStreamDriver::beginCommand() {
    commandStart_ = Clock::now();
    commandTransferred_ = 0;
}

// Limits a single wait to timeout_ and the whole command to a time that grows with the bytes
// moved, up to the cap. Without a guard or a started command only the first limit holds.
void OpenSSLStreamDriver::awaitCommand(Direction direction) {
    if (!commandStart_ || !guard_) {
        await(direction, timeout_);
        return;
    }
    // Milliseconds earned by the bytes so far. At a minimum of 10,000 bytes per second, 500,000
    // bytes earn 50,000 ms; with a timeout of 30 s the command may take 80 s, unless the cap is
    // lower. The `max` avoids dividing by zero for rates under 1,000.
    const auto transferTime = std::chrono::milliseconds(
        commandTransferred_ / std::max<std::uint64_t>(1, deadline_.minimumBytesPerSecond / 1000));
    const auto allowed = std::min(timeout_ + transferTime, deadline_.cap);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*commandStart_ + allowed - Clock::now());
    const auto late = [&] {
        return ConnectionError(ConnectionError::Kind::timeout, host_ + " did not finish its answer in time.");
    };
    if (left.count() <= 0)
        throw late();
    // With enough time left this is an ordinary wait. Otherwise the command's limit comes first,
    // so the wait is cut to what is left and its timeout is reported as an unfinished answer.
    if (left >= timeout_) {
        await(direction, timeout_);
        return;
    }
    try {
        await(direction, left);
    } catch (const ConnectionError& error) {
        if (error.kind() == ConnectionError::Kind::timeout)
            throw late();
        throw;
    }
}

long OpenSSLStreamDriver::fail(ConnectionError error) {
    lastError_ = std::move(error);
    return -1;
}

// Reads errno, so call it straight after the failed recv or send, with nothing in between.
// Returning means "try again"; anything but a full or empty socket buffer or an interruption is
// thrown as a lost connection.
void OpenSSLStreamDriver::awaitSocketRetry(Direction direction) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        awaitCommand(direction);
        return;
    }
    if (errno == EINTR)
        return;
    throw ConnectionError(ConnectionError::Kind::network,
                          "The connection to " + host_ + " was lost: " + std::strerror(errno) + ".");
}

// Returns the number of bytes, 0 when the peer has closed the stream, or -1 with the reason in
// lastError_.
long OpenSSLStreamDriver::read(void* buffer, std::size_t count) {
    // Hands out text the guard rewrote, in pieces if the caller's buffer is smaller: 10 bytes read
    // 4 at a time come as 4, 4 and 2. Once used up, the store is reset.
    const auto takePending = [&] {
        const std::size_t taken = std::min(count, pending_.size() - pendingAt_);
        std::memcpy(buffer, pending_.data() + pendingAt_, taken);
        pendingAt_ += taken;
        if (pendingAt_ == pending_.size()) {
            pending_.clear();
            pendingAt_ = 0;
        }
        return static_cast<long>(taken);
    };
    // Has to come before a new read from the socket, or later bytes would overtake these.
    if (pendingAt_ < pending_.size())
        return takePending();
    try {
        while (true) {
            if (cancel_->isCancelled())
                throw ConnectionError(ConnectionError::Kind::cancelled,
                                      "The connection to " + host_ + " was closed.");
            long received = 0;
            if (ssl_) {
                ERR_clear_error();
                int result = 0;
                {
                    const SigpipeBlock noSigpipe;
                    // SSL_read counts in int, so a larger request is cut to 1 << 30 bytes; a read
                    // may return less than asked for anyway.
                    result = SSL_read(ssl_, buffer, static_cast<int>(count > 1 << 30 ? 1 << 30 : count));
                }
                if (result <= 0) {
                    const int reason = SSL_get_error(ssl_, result);
                    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
                        // A TLS read can need to send first, and a write can need to receive, so
                        // OpenSSL's answer decides which way to wait.
                        awaitCommand(reason == SSL_ERROR_WANT_READ ? Direction::in : Direction::out);
                        continue;
                    }
                    if (reason == SSL_ERROR_ZERO_RETURN)
                        return 0;
                    throw ConnectionError(ConnectionError::Kind::network,
                                          "The connection to " + host_ + " was lost.");
                }
                received = result;
            } else {
                const ssize_t result = recv(socket_.fd(), buffer, count, 0);
                if (result < 0) {
                    awaitSocketRetry(Direction::in);
                    continue;
                }
                received = result;
            }
            // Counts what came off the connection, before the guard can change its length.
            commandTransferred_ += static_cast<std::uint64_t>(std::max<long>(received, 0));
            if (received > 0 && guard_) {
                if (!guard_->consume(std::string_view(static_cast<const char*>(buffer),
                                                      static_cast<std::size_t>(received))))
                    throw ConnectionError(ConnectionError::Kind::protocol, guard_->failureText(host_));
                if (guard_->rewrote()) {
                    pending_ = guard_->rewritten();
                    // The guard has left nothing to pass on yet. Returning 0 would tell libetpan
                    // that the stream has ended, so this reads on.
                    if (pending_.empty())
                        continue;
                    return takePending();
                }
            }
            return received;
        }
    } catch (const ConnectionError& error) {
        return fail(error);
    }
}

// Sends everything or fails: the result is `count` or -1, never a part. After -1, some of the
// bytes may already have gone out.
long OpenSSLStreamDriver::write(const void* buffer, std::size_t count) {
    try {
        const char* bytes = static_cast<const char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            if (cancel_->isCancelled())
                throw ConnectionError(ConnectionError::Kind::cancelled,
                                      "The connection to " + host_ + " was closed.");
            const std::size_t chunk = count - done > (1u << 30) ? (1u << 30) : count - done;
            if (ssl_) {
                ERR_clear_error();
                int result = 0;
                {
                    const SigpipeBlock noSigpipe;
                    result = SSL_write(ssl_, bytes + done, static_cast<int>(chunk));
                }
                if (result <= 0) {
                    const int reason = SSL_get_error(ssl_, result);
                    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
                        awaitCommand(reason == SSL_ERROR_WANT_READ ? Direction::in : Direction::out);
                        continue;
                    }
                    throw ConnectionError(ConnectionError::Kind::network,
                                          "The connection to " + host_ + " was lost.");
                }
                done += static_cast<std::size_t>(result);
            } else {
                const ssize_t result = send(socket_.fd(), bytes + done, chunk, MSG_NOSIGNAL);
                if (result < 0) {
                    awaitSocketRetry(Direction::out);
                    continue;
                }
                done += static_cast<std::size_t>(result);
            }
        }
        // Added only when the whole buffer is out, so waits during this write gain no time from
        // it.
        commandTransferred_ += count;
        return static_cast<long>(count);
    } catch (const ConnectionError& error) {
        return fail(error);
    }
}

// Ownership moves to the new struct only if it was created. Otherwise the unique_ptr still deletes
// the driver, and the caller gets null.
mailstream_low* OpenSSLStreamDriver::makeLow(std::unique_ptr<OpenSSLStreamDriver> driver) {
    mailstream_low* low = mailstream_low_new(driver.get(), &openSSLDriver);
    if (low)
        driver.release();
    return low;
}

} // namespace tolvex
