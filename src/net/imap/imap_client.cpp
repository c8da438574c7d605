/*
 * Opens, signs in and ends the IMAP connections of one session. Each new connection goes through
 * openSignedIn(), which registers a cancel signal before connecting and looks for a disconnect()
 * again after the sign-in. The main connection is owned here, while further ones are held weakly
 * and live as long as their users keep them. mutex_ guards the shared state but is not held during
 * network work, so disconnect() can step in while another thread is still connecting.
 */
#include "net/imap/imap_client.h"

#include <algorithm>

namespace tolvex {

IMAPClient::IMAPClient(IMAPConnectionSettings settings, std::string username)
    : settings_(std::move(settings)), username_(std::move(username)) {}

IMAPClient::~IMAPClient() {
    disconnect();
}

std::shared_ptr<IMAPConnection> IMAPClient::openSignedIn(const std::function<void(IMAPConnection&)>& signIn) {
    auto cancel = std::make_shared<CancelSignal>();
    const auto closed = [this] {
        return ConnectionError(ConnectionError::Kind::cancelled,
                               "The connection to " + settings_.endpoint.host + " was closed.");
    };
    {
        // The check and the registration share one lock, so disconnect() either is seen here or
        // finds the signal in the list.
        std::lock_guard lock(mutex_);
        if (disconnected_)
            throw closed();
        opening_.push_back(cancel);
    }
    // Only connections still opening are cancelled by `disconnect`; open ones are closed politely.
    const auto doneOpening = [&] {
        std::lock_guard lock(mutex_);
        std::erase_if(opening_,
                      [&](const auto& signal) { return signal.expired() || signal.lock() == cancel; });
    };
    std::shared_ptr<IMAPConnection> connection;
    try {
        connection = IMAPConnection::open(settings_, cancel);
        signIn(*connection);
    } catch (...) {
        doneOpening();
        throw;
    }
    doneOpening();
    std::lock_guard lock(mutex_);
    // disconnect() may have run after the signal left opening_, in which case it never saw this
    // connection. It is cancelled here so that dropping it tries no LOGOUT.
    if (disconnected_) {
        connection->cancel();
        throw closed();
    }
    return connection;
}

void IMAPClient::connectWithPassword(const std::string& password) {
    auto connection = openSignedIn([&](IMAPConnection& opened) { opened.login(username_, password); });
    std::lock_guard lock(mutex_);
    // Kept for openConnection(), and only once the server has accepted it.
    password_ = password;
    main_ = std::move(connection);
}

void IMAPClient::connectWithXOAuth2(const std::string& accessToken) {
    auto connection =
        openSignedIn([&](IMAPConnection& opened) { opened.authenticateXOAuth2(username_, accessToken); });
    std::lock_guard lock(mutex_);
    main_ = std::move(connection);
}

void IMAPClient::setTokenSource(TokenSource source) {
    std::lock_guard lock(mutex_);
    tokenSource_ = std::move(source);
}

std::shared_ptr<IMAPConnection> IMAPClient::openConnection() {
    // Works on copies, so mutex_ is free during the sign-in and a disconnect() that clears the
    // members does not change them halfway.
    TokenSource tokenSource;
    std::string password;
    {
        std::lock_guard lock(mutex_);
        tokenSource = tokenSource_;
        password = password_;
    }
    auto connection = openSignedIn([&](IMAPConnection& opened) {
        // A token source takes precedence over a stored password. It is asked only after the
        // connection has opened, so the token does not age while connecting.
        if (tokenSource)
            opened.authenticateXOAuth2(username_, tokenSource());
        else
            opened.login(username_, password);
    });
    std::lock_guard lock(mutex_);
    std::erase_if(others_, [](const auto& other) { return other.expired(); });
    others_.push_back(connection);
    return connection;
}

// Throws the same error before the first successful sign-in, when there is no main connection yet.
std::shared_ptr<IMAPConnection> IMAPClient::mainConnection() const {
    std::lock_guard lock(mutex_);
    if (!main_ || disconnected_)
        throw ConnectionError(ConnectionError::Kind::cancelled,
                              "The connection to " + settings_.endpoint.host + " was closed.");
    return main_;
}

void IMAPClient::disconnect() noexcept {
    // The connections are collected under mutex_ but closed after it is released, because close()
    // may wait for a server's answer.
    std::shared_ptr<IMAPConnection> main;
    std::vector<std::shared_ptr<IMAPConnection>> others;
    {
        std::lock_guard lock(mutex_);
        disconnected_ = true;
        for (const auto& signal : opening_) {
            if (const auto opening = signal.lock())
                opening->cancel();
        }
        opening_.clear();
        main = std::move(main_);
        for (const auto& other : others_) {
            if (auto connection = other.lock())
                others.push_back(std::move(connection));
        }
        others_.clear();
        password_.clear();
        tokenSource_ = nullptr;
    }
    for (const auto& other : others)
        other->close();
    if (main)
        main->close();
}

} // namespace tolvex
