#pragma once

#include "content/mail_address.h"
#include "content/outgoing_message.h"

#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

// Turns a mailto: URL (RFC 6068) into a new draft from the chosen account: recipients from the path
// and "to" items, Cc from "cc" items, subject and body, then the signature. "bcc" and other items are
// ignored. Pure.
struct MailtoLink {
    // Absent when the text is not a mailto: URL or cannot be taken apart.
    static std::optional<OutgoingMessage> draft(std::string_view url, const MailAddress& sender,
                                                const std::optional<std::string>& signature);
};

} // namespace tolvex
