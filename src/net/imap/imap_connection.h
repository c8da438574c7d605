// One connection to an IMAP server over libetpan: opened, secured as configured (never chosen
// automatically), greeted and with the server's capabilities learned, then signed in. Commands run
// one at a time through `run`; `cancel` and `close` may be called from any thread and wake a thread
// that waits for the server. The libetpan session is freed with the object.
#pragma once

#include "net/cancel_signal.h"
#include "net/connection_error.h"
#include "net/imap/imap_connection_settings.h"
#include "net/protocol_log.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct mailimap;

namespace tolvex {

class OpenSSLStreamDriver;

class IMAPConnection {
public:
    // Connects and secures the connection (TLS from the first byte, STARTTLS, or for this computer only
    // none), reads the greeting and the capabilities. STARTTLS fails when it is not offered or refused,
    // or when the server sends anything between its OK and the handshake; the capabilities learned
    // before TLS are forgotten and asked again. Throws ConnectionError. A given `cancel` aborts it.
    static std::unique_ptr<IMAPConnection> open(const IMAPConnectionSettings& settings,
                                                std::shared_ptr<CancelSignal> cancel = nullptr);
    ~IMAPConnection();
    IMAPConnection(const IMAPConnection&) = delete;
    IMAPConnection& operator=(const IMAPConnection&) = delete;

    // Throws ConnectionError (authentication when the server refuses).
    void login(const std::string& username, const std::string& password);
    void authenticateXOAuth2(const std::string& username, const std::string& accessToken);

    // The capabilities the server announced last, in upper case ("AUTH=PLAIN" among them). No round trip.
    std::set<std::string> capabilities() const;
    bool hasCapability(std::string_view name) const;
    bool isEncrypted() const;
    const IMAPConnectionSettings& settings() const { return settings_; }

    // Runs `command` with the libetpan session, alone on the connection. Throws ConnectionError
    // (cancelled) once the connection is closed.
    template <typename Command> auto run(Command&& command) {
        std::lock_guard lock(ioMutex_);
        if (!session_ || cancel_->isCancelled())
            throw closedError();
        beginCommand();
        return command(session_);
    }

    // Inside a `run` command only. The error for libetpan's result `code` of `action`: what the driver
    // saw (timeout, cancel, lost connection, response cap), or the server's text. What the driver saw,
    // and an answer that does not parse, also end the connection: every later use fails as closed.
    ConnectionError failure(int code, std::string_view action) const;
    // Inside a `run` command only (libetpan's own idle wait does not know this driver): waits until the
    // server has sent something (true) or `timeout` has passed (false). Throws ConnectionError when the
    // connection is cancelled or fails.
    bool waitForData(std::chrono::milliseconds timeout);

    // Inside a `run` command only: caps the literal bytes of each response, and the bytes and the
    // number of all responses answering one command while it lives, then restores the connection's
    // defaults.
    struct Limits {
        std::size_t literalBytes;
        std::uint64_t commandBytes;
        std::uint64_t responses;
    };
    class CommandLimits {
    public:
        CommandLimits(IMAPConnection& connection, Limits limits);
        ~CommandLimits();
        CommandLimits(const CommandLimits&) = delete;
        CommandLimits& operator=(const CommandLimits&) = delete;

    private:
        IMAPConnection& connection_;
    };
    // Inside a `run` command only: whether the last tagged response was OK (libetpan takes a NO after
    // some FETCH data for success).
    bool lastTaggedOK() const;
    // Inside a `run` command only: whether the last tagged response was BAD.
    bool lastTaggedBAD() const;
    // Inside a `run` command only: the places among the last command's LIST responses of those whose
    // name held a NUL (see IMAPResponseGuard::nulListings).
    std::vector<std::uint64_t> nulListings() const;

    // Wakes a thread waiting for the server; every later use fails.
    void cancel() noexcept;
    // Logs out (briefly) when no command runs, else cancels the running one; then frees the session.
    void close() noexcept;

private:
    IMAPConnection(IMAPConnectionSettings settings, std::shared_ptr<CancelSignal> cancel);
    void connect();
    void startTLS();
    void learnCapabilities(bool ask);
    void beginCommand();
    ConnectionError closedError() const;

    IMAPConnectionSettings settings_;
    std::shared_ptr<CancelSignal> cancel_;
    std::unique_ptr<ProtocolLog> log_;
    // Owned by the libetpan stream, valid while `session_` is.
    OpenSSLStreamDriver* driver_ = nullptr;
    mailimap* session_ = nullptr;
    mutable std::mutex ioMutex_;
    mutable std::mutex capabilityMutex_;
    std::set<std::string> capabilities_;
};

} // namespace tolvex
