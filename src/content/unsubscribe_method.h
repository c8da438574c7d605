// How to leave a mailing list, read from a message's List-Unsubscribe value (RFC 2369) and its one-click
// flag (RFC 8058), with the sentence the user confirms before anything happens. Carrying a method out is
// the caller's business. Pure values; every function may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace tolvex {

struct UnsubscribeMethod {
    // A single POST of "List-Unsubscribe=One-Click" to this https address.
    struct OneClick {
        std::string url;
        bool operator==(const OneClick&) const = default;
    };
    // An unsubscribe message sent from the user's account.
    struct Email {
        std::string to;
        std::string subject;
        std::string body;
        bool operator==(const Email&) const = default;
    };
    // A page (https or http) opened in the user's browser.
    struct WebPage {
        std::string url;
        bool operator==(const WebPage&) const = default;
    };

    std::variant<OneClick, Email, WebPage> value;

    bool operator==(const UnsubscribeMethod&) const = default;

    // The preferred way the header offers: one-click (flag set and an https entry), then e-mail (the
    // first mailto entry only), then a web page (https before http); nothing when none is usable.
    static std::optional<UnsubscribeMethod> parse(const std::optional<std::string>& listUnsubscribe,
                                                  bool listUnsubscribePost);

    // An `Email` method from a mailto URL, or nothing when the URL does not parse or names no address.
    static std::optional<UnsubscribeMethod> fromMailto(const std::string& url);

    // The sentence shown in the confirmation.
    std::string explanation() const;
};

} // namespace tolvex
