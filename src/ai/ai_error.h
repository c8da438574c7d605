// The failures of the AI module. what() is the sentence shown to the user, unchanged.
#pragma once

#include <stdexcept>
#include <string>

namespace tolvex {

class AIError : public std::runtime_error {
public:
    enum class Kind { unavailable, badResponse, http, notConfigured, rejectedKey, refused, truncated };

    // The provider cannot be used; `text` says why.
    static AIError unavailable(const std::string& text);
    // A 2xx answer that holds no usable text; `detail` is a short reason.
    static AIError badResponse(const std::string& detail);
    // Any other status but 401, with the provider's message or "no details".
    static AIError http(int status, const std::string& message);
    static AIError notConfigured();
    static AIError rejectedKey();
    static AIError refused();
    static AIError truncated();

    Kind kind() const { return kind_; }
    // The text of unavailable, the detail of badResponse, the message of http; empty otherwise.
    const std::string& payload() const { return payload_; }
    // The status of http; 0 otherwise.
    int status() const { return status_; }
    std::string description() const { return what(); }

    friend bool operator==(const AIError& left, const AIError& right) {
        return left.kind_ == right.kind_ && left.payload_ == right.payload_ && left.status_ == right.status_;
    }

private:
    AIError(Kind kind, std::string payload, int status, const std::string& description);

    Kind kind_;
    std::string payload_;
    int status_;
};

} // namespace tolvex
