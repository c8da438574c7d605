// Turns a raw message (its complete MIME source) into the body row the store keeps, and makes the one-line
// snippet of message lists. Stateless: every function may run on any thread at the same time.
#pragma once

#include "content/message_part.h"
#include "privacy/mail_html_pipeline.h"
#include "store/records/bytes.h"
#include "store/records/stored_body.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

struct StoredBodyBuilder {
    // Bytes without a readable header block are stored as the plain text they are. Throws
    // std::runtime_error for no bytes at all, and the pipeline's error when it rejects the HTML part.
    static StoredBody build(Bytes raw, std::int64_t messageRowID, const MailHTMLPipeline& pipeline,
                            bool allowRemote);

    // The new text of `text` (without its quoted tail), else the plain text of `html`, with every run of
    // white space made one blank, at most 200 user-perceived characters. Never fails.
    static std::string snippet(const std::optional<std::string>& text,
                               const std::optional<std::string>& html);
    // snippet(body.text, body.html) for a body build made, without reading its HTML again.
    static std::string snippet(const StoredBody& body);

    // A part with disposition "attachment", a calendar part, or a part with a file name and no
    // Content-ID. Attached messages are never listed.
    static bool isListedAttachment(const MessagePart& part);

    // The part's own file name without control characters and line separators, or, when it has none,
    // "part_<section>.<extension of its type>".
    static std::string attachmentName(const MessagePart& part);

    // The part's content as UTF-8 by the rule of TextDecoder (its declared charset, else UTF-8 or
    // Windows-1252).
    static std::string decodedText(const MessagePart& part);

private:
    // `source` with every run of white space made one blank, none at either end, at most 200
    // user-perceived characters.
    static std::string snippetOf(std::string_view source);
};

} // namespace tolvex
