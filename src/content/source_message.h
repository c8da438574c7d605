#pragma once

#include "content/mail_address.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex {

// The headers and texts of a received message that drafts and the details popover read, taken from the
// raw bytes through GMime. A plain value; `parse` keeps no state and may run on any thread.
struct SourceMessage {
    std::optional<std::string> subject;
    std::vector<MailAddress> from;
    std::vector<MailAddress> replyTo;
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    std::vector<MailAddress> bcc;
    std::optional<std::chrono::sys_seconds> date;
    // Identifiers in their bracketed form "<local@domain>".
    std::optional<std::string> messageID;
    std::optional<std::string> inReplyTo;
    std::vector<std::string> references;
    // Decoded (UTF-8) text of the first text/plain and the first text/html part. Parts whose
    // disposition is "attachment", and parts inside attached messages, are not bodies.
    std::optional<std::string> plainText;
    std::optional<std::string> htmlText;

    bool operator==(const SourceMessage&) const = default;

    // None for no bytes. Bytes without a readable header block are all plain text, without headers.
    static std::optional<SourceMessage> parse(std::span<const std::uint8_t> raw);
};

} // namespace tolvex
