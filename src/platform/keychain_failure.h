#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

// A secret store that did not answer as asked: locked, unreachable, refused, or a D-Bus error. Its text is
// "Keychain error ", the code in decimal, ": " and the store's message ("unknown" when it gave none).
// Never used for "no such item", which is not a failure.
class KeychainFailure : public std::runtime_error {
public:
    KeychainFailure(int status, const std::string& message);

    int status() const noexcept { return status_; }

private:
    int status_;
};

} // namespace tolvex
