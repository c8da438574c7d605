// The IMAP side of one account's session: the settings, the main connection that carries every
// command, and the further connections it opens for push watches, each signed in like the main one.
// For XOAUTH2 every later sign-in asks the installed token source for a current token. `disconnect`
// ends every connection, also one that is waiting for the server on another thread. Thread-safe.
#pragma once

#include "net/imap/imap_connection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvex {

class IMAPClient {
public:
    using TokenSource = std::function<std::string()>;

    IMAPClient(IMAPConnectionSettings settings, std::string username);
    ~IMAPClient();
    IMAPClient(const IMAPClient&) = delete;
    IMAPClient& operator=(const IMAPClient&) = delete;

    // Opens the main connection and signs in. Throws ConnectionError; the client then has no main
    // connection and may be dropped.
    void connectWithPassword(const std::string& password);
    void connectWithXOAuth2(const std::string& accessToken);

    // From now on every further sign-in takes its token from `source` (called on the signing-in thread).
    void setTokenSource(TokenSource source);

    // A new connection of its own, signed in like the main one. Ends with `disconnect` at the latest.
    // Throws ConnectionError, or the token source's error.
    std::shared_ptr<IMAPConnection> openConnection();

    // The signed-in main connection. Throws ConnectionError (cancelled) after `disconnect`.
    std::shared_ptr<IMAPConnection> mainConnection() const;
    const IMAPConnectionSettings& settings() const { return settings_; }

    // Ends every connection (a polite LOGOUT where none is busy) and refuses new ones. Never throws.
    void disconnect() noexcept;

private:
    std::shared_ptr<IMAPConnection> openSignedIn(const std::function<void(IMAPConnection&)>& signIn);

    const IMAPConnectionSettings settings_;
    const std::string username_;
    mutable std::mutex mutex_;
    bool disconnected_ = false;
    std::string password_;
    TokenSource tokenSource_;
    std::shared_ptr<IMAPConnection> main_;
    std::vector<std::weak_ptr<IMAPConnection>> others_;
    // The signals of connections still opening, so that `disconnect` stops them too.
    std::vector<std::weak_ptr<CancelSignal>> opening_;
};

} // namespace tolvex
