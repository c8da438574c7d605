// Recognises mail that carries a one-time sign-in, verification or password-reset step and pulls the
// one-time code out of it. Pure text analysis; the patterns are compiled once per process and shared, so
// every function may be called from any thread. Lengths count user-perceived characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

struct SignInMail {
    SignInMail() = delete;

    // True when the message looks like a sign-in or verification mail. A text the caller lacks is empty.
    static bool isSignInMail(std::string_view subject, std::string_view preview, std::string_view body);

    // The code of the subject, else of the first 1500 characters of the body.
    static std::optional<std::string> extractCode(std::string_view subject, std::string_view body);

    // The single distinct code that `text` holds within 80 characters of a code keyword, as matched
    // (separators included); none when there is no such code or more than one.
    static std::optional<std::string> findCode(std::string_view text);
};

} // namespace tolvex
