#pragma once

#include "content/mail_address.h"
#include "content/message_details.h"
#include "content/outgoing_message.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

// Builds prefilled drafts (replies, replies to all, forwards, new messages, drafts reopened from the
// server) out of raw source messages. Stateless; touches neither the database nor the network.
struct ComposeFactory {
    enum class Kind { reply, replyAll, forward };

    static std::string toRaw(Kind kind);
    // Exact raw texts only: "reply", "replyAll", "forward".
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    // Turns an HTML body into plain text; absent when the conversion fails. Content does not depend
    // on the privacy layer, so callers pass its converter in; without one an HTML-only body is empty.
    using HTMLToText = std::function<std::optional<std::string>(const std::string& html)>;

    // Raw bytes that cannot be read as a message.
    struct ParseError : std::runtime_error {
        ParseError() : std::runtime_error("The message cannot be read.") {}
    };
    // makeDraft without own addresses.
    struct InvalidValue : std::invalid_argument {
        InvalidValue() : std::invalid_argument("invalid value") {}
    };

    // "\n\n-- \n" and the trimmed signature; empty without a signature.
    static std::string signatureBlock(const std::optional<std::string>& signature);

    static OutgoingMessage newDraft(const MailAddress& sender, const std::optional<std::string>& signature);

    // The sender is chosen among `ownAddresses` (account address first, then aliases) and the other own
    // addresses are removed from the recipients. Throws InvalidValue for an empty list, ParseError.
    static OutgoingMessage makeDraft(Kind kind, std::span<const std::uint8_t> raw,
                                     const std::vector<MailAddress>& ownAddresses,
                                     const std::optional<std::string>& signature,
                                     const HTMLToText& htmlToText = {});
    // Throws ParseError.
    static OutgoingMessage makeDraftWithSender(Kind kind, std::span<const std::uint8_t> raw,
                                               const MailAddress& sender,
                                               const std::optional<std::string>& signature,
                                               const HTMLToText& htmlToText = {});
    // An editable draft from a copy stored in the server's Drafts folder, with a new Message-ID.
    // Throws ParseError.
    static OutgoingMessage messageFromRaw(std::span<const std::uint8_t> raw, const MailAddress& sender,
                                          const HTMLToText& htmlToText = {});

    static bool isBlankDraft(const OutgoingMessage& message, const std::optional<std::string>& signature);

    // Absent when the bytes cannot be read as a message.
    static std::optional<MessageDetails> messageDetails(std::span<const std::uint8_t> raw);

    // Steps of the builders, public for their tests.
    static std::string quoteBlock(std::string_view body, const std::optional<MailAddress>& author,
                                  const std::optional<std::chrono::sys_seconds>& date);
    static std::string prefixedSubject(std::string_view prefix, std::string_view subject);
    static std::vector<MailAddress> uniqueAddresses(const std::vector<MailAddress>& addresses,
                                                    const std::vector<MailAddress>& excluded);
    static std::vector<std::string> uniqueStrings(const std::vector<std::string>& texts);
};

} // namespace tolvex
