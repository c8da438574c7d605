// Rule-based category of a new message from a handful of header signals, and the request detector the
// to-reply list applies to a conversation's newest message. Pure functions of their input (no store, no
// clock, no state); callable from any thread.
#pragma once

#include "store/records/mail_category.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

struct MailClassifier {
    MailClassifier() = delete;

    struct Signals {
        std::string fromAddress; // as received, any case, may be empty
        std::string subject;
        bool listUnsubscribe = false; // a List-Unsubscribe value exists, even an empty one
        std::optional<std::string> listID;
        std::optional<std::string> precedence;
        std::optional<std::string> autoSubmitted;

        bool operator==(const Signals&) const = default;
    };

    // primary, updates or promos; never social or forums.
    static MailCategory classify(const Signals& signals);

    // True when the snippet (or, when the snippet is empty, the subject) reads as a request or question.
    static bool needsReply(std::string_view subject, std::string_view snippet);
};

} // namespace tolvex
