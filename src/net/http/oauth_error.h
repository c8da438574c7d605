// The failure of an OAuth sign-in, refresh or redirect; what() is the text shown to the user.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

class OAuthError : public std::runtime_error {
public:
    explicit OAuthError(const std::string& description) : std::runtime_error(description) {}

    std::string description() const { return what(); }

    friend bool operator==(const OAuthError& left, const OAuthError& right) {
        return std::string(left.what()) == right.what();
    }
};

} // namespace tolvex
