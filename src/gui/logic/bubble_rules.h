// What the bubbles of a conversation show, decided without Qt: whether sender names appear, a bubble's
// sender line and footer, which kind of content box it gets, and the clamp on the HTML box's height.
// Pure; any thread.
#pragma once

#include "store/records/stored_body.h"
#include "store/records/stored_message.h"
#include "store/records/timestamp.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvex {

struct BubbleRules {
    enum class Content { loading, plainText, html, noText };

    static constexpr double initialHtmlHeight = 220;
    static constexpr const char* noText = "(no text)";

    // More than one distinct other sender (addresses compared in lower case) among the messages that are
    // not the user's.
    static bool showsSenderNames(const std::vector<StoredMessage>& conversation,
                                 const std::function<bool(const StoredMessage&)>& isFromMe);
    // The sender's name, or the address when the name is empty.
    static std::string senderLine(const StoredMessage& message);
    // Plain text when the body has text beyond white space, else its HTML, else "(no text)".
    static Content content(const std::optional<StoredBody>& stored);
    // The reported content height plus 8, within 80 and 1400.
    static double htmlHeight(double reported);
    // The date (the time alone today, else the abbreviated date and time, in the user's locale), "You"
    // for the user's own message, and the folder unless it is the inbox, joined by " · ".
    static std::string footer(const StoredMessage& message, bool mine, Timestamp now = currentTimestamp());
};

} // namespace tolvex
