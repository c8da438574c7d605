// The failure of a connection to a mail server, its securing, its sign-in or one of its commands.
// what() is the text shown to the user; `kind` lets the application tell a refused sign-in (stop
// retrying) from a passing failure.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

class ConnectionError : public std::runtime_error {
public:
    enum class Kind {
        // The host cannot be resolved or reached, or the connection was lost.
        network,
        // The connection could not be secured as configured, or the peer's certificate is not trusted.
        security,
        timeout,
        // Closed by this program while waiting.
        cancelled,
        // The server refused the user name, password or token.
        authentication,
        // The server answered a command with NO or BAD.
        server,
        // The server's answer could not be read or broke a limit: the connection is of no further use.
        protocol,
        // A text given to a command cannot be sent over the protocol; nothing was sent.
        unsendable,
    };

    ConnectionError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace tolvex
