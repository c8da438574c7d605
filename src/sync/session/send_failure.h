// Why a message cannot be sent. The kind decides whether the outbox tries again; what() is the reason
// shown to the user. Two failures are equal when kind and reason are.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

class SendFailure : public std::runtime_error {
public:
    enum class Kind {
        // Trying again later may succeed.
        retryable,
        // The server refused the message or the account; trying again is pointless.
        permanent,
        // The message may have been delivered; sending again may duplicate it.
        unsafeToRetry,
    };

    SendFailure(Kind kind, const std::string& reason) : std::runtime_error(reason), kind_(kind) {}

    static SendFailure retryable(const std::string& reason) { return {Kind::retryable, reason}; }
    static SendFailure permanent(const std::string& reason) { return {Kind::permanent, reason}; }
    static SendFailure unsafeToRetry(const std::string& reason) { return {Kind::unsafeToRetry, reason}; }

    Kind kind() const { return kind_; }
    std::string reason() const { return what(); }

    friend bool operator==(const SendFailure& a, const SendFailure& b) {
        return a.kind_ == b.kind_ && std::string(a.what()) == b.what();
    }

private:
    Kind kind_;
};

} // namespace tolvex
