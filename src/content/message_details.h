#pragma once

#include "content/mail_address.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvex {

// What the reader's details popover shows of a message's headers.
struct MessageDetails {
    std::vector<MailAddress> from;
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    // Absent when the message has no Subject header.
    std::optional<std::string> subject;

    bool operator==(const MessageDetails&) const = default;
};

} // namespace tolvex
