#pragma once

#include "content/mail_address.h"
#include "content/outgoing_attachment.h"
#include "content/rich_text.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvex {

// A message the user writes: every draft and every message waiting in the outbox. Stored as one JSON
// payload (`jsonPayload`) that every process reads and writes in exactly this form.
struct OutgoingMessage {
    MailAddress from;
    std::vector<MailAddress> to;
    std::vector<MailAddress> cc;
    std::vector<MailAddress> bcc;
    std::string subject;
    // Always present, also when `rich` is.
    std::string text;
    std::vector<OutgoingAttachment> attachments;
    // Bracketed Message-ID of the message answered.
    std::optional<std::string> inReplyTo;
    // Bracketed Message-IDs of the thread, oldest first.
    std::vector<std::string> references;
    // "<local@domain>", kept unchanged through drafts, outbox and the Sent copy.
    std::string messageID;
    std::optional<RichText> rich;

    bool operator==(const OutgoingMessage&) const = default;

    // Stores the fields as given; without `messageID` a new one is made from the address of `from`.
    // `rich` starts absent.
    static OutgoingMessage make(MailAddress from, std::vector<MailAddress> to, std::vector<MailAddress> cc,
                                std::vector<MailAddress> bcc, std::string subject, std::string text,
                                std::vector<OutgoingAttachment> attachments,
                                std::optional<std::string> inReplyTo, std::vector<std::string> references,
                                std::optional<std::string> messageID = std::nullopt);

    // "<" lower-case random UUID "@" domain of the sender (or "localhost") ">".
    static std::string newMessageID(const std::string& senderAddress);

    // to, cc and bcc concatenated as they stand.
    std::vector<MailAddress> allRecipients() const;

    // The HTML document to send beside the text; absent when the message goes out as plain text only.
    std::optional<std::string> htmlBody() const;

    // Compact UTF-8 JSON.
    std::vector<std::uint8_t> jsonPayload() const;
    // Throws std::runtime_error (the reader's error in its text) when the bytes are not JSON, a required
    // key is missing or mistyped, or an attachment's data is not Base64. Nothing partial is returned.
    static OutgoingMessage fromJsonPayload(std::span<const std::uint8_t> payload);
};

} // namespace tolvex
