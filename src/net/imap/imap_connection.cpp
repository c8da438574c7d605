/*
 * Runs one IMAP connection over libetpan, from the TCP connect to the LOGOUT. open() connects,
 * reads the greeting, learns the capabilities and, where set, upgrades with STARTTLS before it
 * returns; login() or authenticateXOAuth2() then signs in and learns the capabilities anew.
 * Commands go through session_, whose stream runs over the driver that driver_ points to, and
 * failure() turns result codes into ConnectionError. ioMutex_ is held during opening, sign-in and
 * closing, capabilityMutex_ guards only the names, and cancel_ can be set without either lock.
 */
#include "net/imap/imap_connection.h"

#include "net/imap/imap_argument.h"
#include "net/loopback_host.h"
#include "net/openssl_stream_driver.h"
#include "net/tcp_socket.h"
#include "platform/ascii_text.h"
#include "platform/log.h"

#include <libetpan/libetpan.h>

#include <algorithm>
#include <cctype>

namespace tolvex {
namespace {

constexpr std::size_t streamBufferSize = 8192;
constexpr std::chrono::milliseconds logoutTimeout{2000};

// Gives an empty string when there is no server text; failure() and startTLS() then end their
// message with a period instead of a quote.
std::string serverText(const mailimap* session) {
    if (!session || !session->imap_response || !*session->imap_response)
        return {};
    return session->imap_response;
}

// Stores names in upper case, so hasCapability() matches in any case. Sign-in mechanisms get a
// prefix: "xoauth2" becomes "AUTH=XOAUTH2". Entries without a string are dropped.
std::set<std::string> capabilityNames(const mailimap_capability_data* data) {
    std::set<std::string> names;
    if (!data || !data->cap_list)
        return names;
    for (clistiter* item = clist_begin(data->cap_list); item; item = clist_next(item)) {
        const auto* capability = static_cast<const struct mailimap_capability*>(clist_content(item));
        if (capability->cap_type == MAILIMAP_CAPABILITY_AUTH_TYPE && capability->cap_data.cap_auth_type)
            names.insert("AUTH=" + uppercasedASCII(capability->cap_data.cap_auth_type));
        else if (capability->cap_type == MAILIMAP_CAPABILITY_NAME && capability->cap_data.cap_name)
            names.insert(uppercasedASCII(capability->cap_data.cap_name));
    }
    return names;
}

// Frees and clears the session's list before a command that may bring a new one. A list found
// afterwards must then have come with that command, which learnCapabilities(false) relies on.
void forgetSessionCapabilities(mailimap* session) {
    if (session->imap_connection_info && session->imap_connection_info->imap_capability) {
        mailimap_capability_data_free(session->imap_connection_info->imap_capability);
        session->imap_connection_info->imap_capability = nullptr;
    }
}

// The list still belongs to the session, so callers must not free it.
const mailimap_capability_data* sessionCapabilities(const mailimap* session) {
    return session->imap_connection_info ? session->imap_connection_info->imap_capability : nullptr;
}

// The context is the raw log_ pointer given in connect(), so the log has to outlive the session's
// use of it.
void logFromLibrary(mailimap*, int logType, const char* data, size_t size, void* context) {
    auto* log = static_cast<ProtocolLog*>(context);
    if (!Log::isEnabled(LogLevel::trace) || !data)
        return;
    const std::string_view bytes(data, size);
    switch (logType) {
    case MAILSTREAM_LOG_TYPE_DATA_RECEIVED:
        log->take(ProtocolLog::Direction::received, bytes);
        break;
    case MAILSTREAM_LOG_TYPE_DATA_SENT:
        log->take(ProtocolLog::Direction::sent, bytes);
        break;
    // libetpan marks these bytes as private itself; the extra argument passes that mark on to the
    // log.
    case MAILSTREAM_LOG_TYPE_DATA_SENT_PRIVATE:
        log->take(ProtocolLog::Direction::sent, bytes, true);
        break;
    default:
        break;
    }
}

} // namespace

// Without a signal from the caller the connection makes its own, so cancel_ is never null and the
// other methods use it unchecked.
IMAPConnection::IMAPConnection(IMAPConnectionSettings settings, std::shared_ptr<CancelSignal> cancel)
    : settings_(std::move(settings)), cancel_(cancel ? std::move(cancel) : std::make_shared<CancelSignal>()),
      log_(std::make_unique<ProtocolLog>("imap " + settings_.endpoint.host + ":" +
                                         std::to_string(settings_.endpoint.port))) {}

IMAPConnection::~IMAPConnection() {
    close();
}

std::unique_ptr<IMAPConnection> IMAPConnection::open(const IMAPConnectionSettings& settings,
                                                     std::shared_ptr<CancelSignal> cancel) {
    std::unique_ptr<IMAPConnection> connection(new IMAPConnection(settings, std::move(cancel)));
    try {
        // The lock ends with the try block, so when a failure drops the connection its destructor
        // can take ioMutex_ in close().
        std::lock_guard lock(connection->ioMutex_);
        connection->connect();
    } catch (...) {
        // No LOGOUT on a connection that failed half-way.
        connection->cancel();
        throw;
    }
    return connection;
}

// Called by open() with ioMutex_ held. Builds the layers from the bottom up, socket, driver,
// stream and session, each taking over the one below, so a failure must free just what has not
// been handed on yet.
void IMAPConnection::connect() {
    const ServerEndpoint& endpoint = settings_.endpoint;
    const bool plainText = endpoint.security == TransportSecurity::plainText;
    // Comes before the socket is opened, so nothing has been contacted when it throws.
    requirePlainTextAllowed(endpoint);

    TCPSocket socket = TCPSocket::connect(endpoint.host, endpoint.port, settings_.connectTimeout, *cancel_,
                                          plainText, settings_.nameServers);
    // The limits are set before the guard moves into the driver; later changes go through
    // driver_->guard().
    IMAPResponseGuard guard(settings_.responseByteLimit);
    guard.setLiteralLimit(settings_.literalByteLimit);
    guard.setCommandLimit(settings_.commandByteLimit);
    guard.setResponseCountLimit(settings_.commandResponseLimit);
    auto driver = std::make_unique<OpenSSLStreamDriver>(std::move(socket), endpoint.host, cancel_,
                                                        settings_.ioTimeout, std::move(guard));
    driver->setCommandDeadline({settings_.minimumBytesPerSecond, settings_.commandTimeCap});
    // Implicit TLS must be up before the greeting is read. STARTTLS waits until the greeting and
    // the capabilities have been read in the clear.
    if (endpoint.security == TransportSecurity::implicitTLS)
        driver->startTLS(settings_.tls);

    // makeLow takes the driver over, so this raw pointer is the way back to it. It owns nothing.
    OpenSSLStreamDriver* const driverRef = driver.get();
    mailstream_low* low = OpenSSLStreamDriver::makeLow(std::move(driver));
    if (!low)
        throw ConnectionError(ConnectionError::Kind::protocol, "Out of memory for the connection.");
    mailstream* stream = mailstream_new(low, streamBufferSize);
    // The stream has not taken the low-level layer over when its creation fails, so that layer is
    // freed by hand; once the stream exists, closing it releases both.
    if (!stream) {
        mailstream_low_free(low);
        throw ConnectionError(ConnectionError::Kind::protocol, "Out of memory for the connection.");
    }
    session_ = mailimap_new(0, nullptr);
    if (!session_) {
        mailstream_close(stream);
        throw ConnectionError(ConnectionError::Kind::protocol, "Out of memory for the connection.");
    }
    // Set only once the session exists, so session_ and driver_ are set together here and cleared
    // together in close().
    driver_ = driverRef;
    mailimap_set_logger(session_, logFromLibrary, log_.get());

    // The session owns the stream from here on, also when the greeting fails.
    beginCommand();
    const int greeted = mailimap_connect(session_, stream);
    if (greeted == MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION)
        throw ConnectionError(ConnectionError::Kind::server,
                              endpoint.host + " does not accept connections now: " + serverText(session_));
    // Both codes are successes: the server may greet with or without the user already signed in.
    if (greeted != MAILIMAP_NO_ERROR_AUTHENTICATED && greeted != MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
        throw failure(greeted, "The greeting");
    if (greeted == MAILIMAP_NO_ERROR_AUTHENTICATED && endpoint.security == TransportSecurity::startTLS)
        // A pre-authenticated session can no longer be upgraded: everything would go in the clear.
        throw ConnectionError(ConnectionError::Kind::security,
                              endpoint.host + " skipped the sign-in before the connection was secured; the "
                                              "connection was refused.");
    // Uses the list sent with the greeting, or asks when there was none. It has to come before
    // startTLS(), which looks for STARTTLS in it.
    learnCapabilities(false);
    if (endpoint.security == TransportSecurity::startTLS)
        startTLS();
}

// Upgrades the open connection and then drops what was learned in the clear. Every way the upgrade
// can fail throws, so the session does not go on unencrypted.
void IMAPConnection::startTLS() {
    const std::string& host = settings_.endpoint.host;
    if (!hasCapability("STARTTLS"))
        throw ConnectionError(ConnectionError::Kind::security,
                              host +
                                  " does not offer STARTTLS, so the connection cannot be secured. Check the "
                                  "server's security setting.");
    const auto injected = [&] {
        return ConnectionError(ConnectionError::Kind::security,
                               host + " sent data before the secure connection began; the connection was "
                                      "refused.");
    };
    beginCommand();
    const int answered = mailimap_starttls(session_);
    if (answered != MAILIMAP_NO_ERROR) {
        // The driver's own error, such as a timeout, says more than libetpan's code and goes
        // first.
        if (driver_->lastError())
            throw *driver_->lastError();
        // libetpan itself refuses an OK with more data behind it.
        if (session_->imap_stream->read_buffer_len != 0)
            throw injected();
        throw ConnectionError(ConnectionError::Kind::security,
                              host + " refused STARTTLS, so the connection cannot be secured" +
                                  (serverText(session_).empty() ? "." : ": " + serverText(session_)));
    }
    // Anything the server sent after its OK would be read as if it had come over TLS.
    if (session_->imap_stream->read_buffer_len != 0 || driver_->unreadSocketBytes() != 0)
        throw injected();
    // The check for early bytes has to come before this, because the handshake itself reads from
    // the socket.
    driver_->startTLS(settings_.tls);
    // A list received in the clear could have been altered on the way, so both the session's copy
    // and the stored names go, and the server is asked again over TLS.
    forgetSessionCapabilities(session_);
    {
        std::lock_guard lock(capabilityMutex_);
        capabilities_.clear();
    }
    learnCapabilities(true);
}

// With `ask` false, a list the server already sent is used and no command is needed; without one,
// or with `ask` true, CAPABILITY is sent. The stored names are replaced only on success.
void IMAPConnection::learnCapabilities(bool ask) {
    std::set<std::string> names;
    if (!ask && sessionCapabilities(session_)) {
        names = capabilityNames(sessionCapabilities(session_));
    } else {
        // libetpan reads the session's list after the command without checking that the server sent one.
        if (session_->imap_connection_info && !session_->imap_connection_info->imap_capability) {
            // An empty list is put in place first, so that an OK without any list gives no names
            // instead of a null read.
            clist* none = clist_new();
            session_->imap_connection_info->imap_capability =
                none ? mailimap_capability_data_new(none) : nullptr;
            if (!session_->imap_connection_info->imap_capability) {
                // The list belongs to the capability data only once that was created; until then
                // it is freed here.
                if (none)
                    clist_free(none);
                throw ConnectionError(ConnectionError::Kind::protocol, "Out of memory for the connection.");
            }
        }
        mailimap_capability_data* data = nullptr;
        beginCommand();
        const int asked = mailimap_capability(session_, &data);
        if (asked != MAILIMAP_NO_ERROR)
            throw failure(asked, "CAPABILITY");
        names = capabilityNames(data);
        // The result may be the session's own list, and freeing that would leave the session with
        // a dangling pointer.
        if (data && data != sessionCapabilities(session_))
            mailimap_capability_data_free(data);
    }
    // Taken only for the swap, so capabilities() and hasCapability() do not wait for the server.
    std::lock_guard lock(capabilityMutex_);
    capabilities_ = std::move(names);
}

void IMAPConnection::login(const std::string& username, const std::string& password) {
    std::lock_guard lock(ioMutex_);
    if (!session_ || cancel_->isCancelled())
        throw closedError();
    // Both texts are checked before the session is touched, so a refused one leaves the connection
    // as it was.
    IMAPArgument::checked(username, "The user name");
    IMAPArgument::checked(password, "The password");
    forgetSessionCapabilities(session_);
    // The log is told that secrets follow for just this one command. The mark is taken back before
    // the answer is judged, so the throw below cannot leave it set.
    log_->setSendingSecrets(true);
    beginCommand();
    const int answered = mailimap_login(session_, username.c_str(), password.c_str());
    log_->setSendingSecrets(false);
    if (answered != MAILIMAP_NO_ERROR)
        throw failure(answered, "Sign-in");
    // Servers usually announce the capabilities of the signed-in state with their OK.
    learnCapabilities(false);
}

void IMAPConnection::authenticateXOAuth2(const std::string& username, const std::string& accessToken) {
    std::lock_guard lock(ioMutex_);
    if (!session_ || cancel_->isCancelled())
        throw closedError();
    forgetSessionCapabilities(session_);
    log_->setSendingSecrets(true);
    beginCommand();
    const int answered = mailimap_oauth2_authenticate(session_, username.c_str(), accessToken.c_str());
    log_->setSendingSecrets(false);
    // A refused token can show up as a SASL or protocol code. Both are mapped to the login code,
    // so that failure() reports an authentication error; MAILIMAP_ERROR_PROTOCOL would otherwise
    // fall to its default case and be reported as a server error.
    if (answered != MAILIMAP_NO_ERROR)
        throw failure(answered == MAILIMAP_ERROR_SASL || answered == MAILIMAP_ERROR_PROTOCOL
                          ? MAILIMAP_ERROR_LOGIN
                          : answered,
                      "Sign-in");
    learnCapabilities(false);
}

std::set<std::string> IMAPConnection::capabilities() const {
    std::lock_guard lock(capabilityMutex_);
    return capabilities_;
}

bool IMAPConnection::hasCapability(std::string_view name) const {
    std::lock_guard lock(capabilityMutex_);
    return capabilities_.count(uppercasedASCII(name)) != 0;
}

// Takes ioMutex_ because close() clears driver_ under it, so the call waits while a sign-in is
// running.
bool IMAPConnection::isEncrypted() const {
    std::lock_guard lock(ioMutex_);
    return driver_ && driver_->isEncrypted();
}

// Builds the error for the caller to throw, and may end the connection on the way: after a driver,
// parse or memory error cancel_ is set, so a later sign-in throws closedError() and close() tries
// no LOGOUT. A refused sign-in or a failed command leaves the connection usable, since the answer
// was read in full.
ConnectionError IMAPConnection::failure(int code, std::string_view action) const {
    const std::string& host = settings_.endpoint.host;
    // After an answer that broke the protocol the stream is out of step: nothing more is read from it.
    const auto broken = [&](ConnectionError error) {
        cancel_->cancel();
        return error;
    };
    // So is a stream that timed out (a late answer would be read as the next command's) or failed.
    if (driver_ && driver_->lastError())
        return broken(*driver_->lastError());
    const std::string text = serverText(session_);
    switch (code) {
    case MAILIMAP_ERROR_STREAM:
        return ConnectionError(ConnectionError::Kind::network, "The connection to " + host + " was lost.");
    case MAILIMAP_ERROR_PARSE:
        return broken(
            ConnectionError(ConnectionError::Kind::protocol,
                            "The answer of " + host + " to " + std::string(action) + " could not be read."));
    case MAILIMAP_ERROR_MEMORY:
        return broken(
            ConnectionError(ConnectionError::Kind::protocol, "Out of memory while talking to " + host + "."));
    case MAILIMAP_ERROR_LOGIN:
        return ConnectionError(ConnectionError::Kind::authentication,
                               host + " refused the sign-in" + (text.empty() ? "." : ": " + text));
    default:
        return ConnectionError(ConnectionError::Kind::server, std::string(action) + " failed on " + host +
                                                                  (text.empty() ? "." : ": " + text));
    }
}

// Takes no lock itself, so the caller must keep close() from freeing the session meanwhile.
bool IMAPConnection::waitForData(std::chrono::milliseconds timeout) {
    if (!session_ || !driver_)
        throw closedError();
    // Waiting for pushed data is no command of its own: what arrives gets a command's time again.
    driver_->beginCommand();
    // Bytes already in libetpan's buffer no longer show on the socket; without this check the wait
    // could run its full time with an answer at hand.
    if (session_->imap_stream && session_->imap_stream->read_buffer_len != 0)
        return true;
    const bool readable = driver_->waitReadable(timeout);
    driver_->beginCommand();
    return readable;
}

ConnectionError IMAPConnection::closedError() const {
    return ConnectionError(ConnectionError::Kind::cancelled,
                           "The connection to " + settings_.endpoint.host + " was closed.");
}

// Applies other limits for the lifetime of this object, for commands whose answers need more or
// less room than the settings give.
IMAPConnection::CommandLimits::CommandLimits(IMAPConnection& connection, Limits limits)
    : connection_(connection) {
    if (IMAPResponseGuard* guard = connection_.driver_ ? connection_.driver_->guard() : nullptr) {
        guard->setLiteralLimit(limits.literalBytes);
        guard->setCommandLimit(limits.commandBytes);
        guard->setResponseCountLimit(limits.responses);
    }
}

// Goes back to the limits in the settings, not to those found on entry, so when scopes are nested
// the end of the inner one also ends the outer one's limits. The driver is looked up again because
// it may be gone by now.
IMAPConnection::CommandLimits::~CommandLimits() {
    if (IMAPResponseGuard* guard = connection_.driver_ ? connection_.driver_->guard() : nullptr) {
        guard->setLiteralLimit(connection_.settings_.literalByteLimit);
        guard->setCommandLimit(connection_.settings_.commandByteLimit);
        guard->setResponseCountLimit(connection_.settings_.commandResponseLimit);
    }
}

// Without a guard nothing is known about the last answer, and it counts as OK here and as not BAD
// in lastTaggedBAD().
bool IMAPConnection::lastTaggedOK() const {
    const IMAPResponseGuard* guard = driver_ ? driver_->guard() : nullptr;
    return !guard || guard->lastTaggedStatus() == IMAPResponseGuard::Status::ok;
}

std::vector<std::uint64_t> IMAPConnection::nulListings() const {
    const IMAPResponseGuard* guard = driver_ ? driver_->guard() : nullptr;
    return guard ? guard->nulListings() : std::vector<std::uint64_t>{};
}

bool IMAPConnection::lastTaggedBAD() const {
    const IMAPResponseGuard* guard = driver_ ? driver_->guard() : nullptr;
    return guard && guard->lastTaggedStatus() == IMAPResponseGuard::Status::bad;
}

void IMAPConnection::beginCommand() {
    if (driver_)
        driver_->beginCommand();
}

// Takes no lock, so another thread can call it while a command holds ioMutex_.
void IMAPConnection::cancel() noexcept {
    cancel_->cancel();
}

// May be called repeatedly: later calls find no session and return. The destructor relies on this
// after an explicit close.
void IMAPConnection::close() noexcept {
    std::unique_lock lock(ioMutex_, std::try_to_lock);
    // A taken lock means another thread is using the session. Cancelling makes that work stop, so
    // the wait for the lock is short, and it also rules out the LOGOUT below.
    if (!lock.owns_lock()) {
        cancel_->cancel();
        lock.lock();
    }
    if (!session_)
        return;
    if (!cancel_->isCancelled() && session_->imap_stream) {
        // The LOGOUT gets two seconds in place of the usual timeout, so a silent server cannot
        // hold up closing for long.
        driver_->setTimeout(logoutTimeout);
        driver_->beginCommand();
        mailimap_logout(session_);
    }
    mailimap_free(session_);
    session_ = nullptr;
    // The driver went with the session's stream, so the pointer must not stay behind; the methods
    // that test driver_ depend on it.
    driver_ = nullptr;
    cancel_->cancel();
}

} // namespace tolvex
