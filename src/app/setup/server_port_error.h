// A server port typed outside 1-65535.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

// Carries a complete sentence: server "IMAP" with port 70000 reads "The IMAP port 70000 is not
// between 1 and 65535." The thrower does the range check.
class ServerPortError : public std::runtime_error {
public:
    ServerPortError(const std::string& server, long long port)
        : std::runtime_error("The " + server + " port " + std::to_string(port) +
                             " is not between 1 and 65535.") {}
};

} // namespace tolvex
