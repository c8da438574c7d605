#include "sync/stored_body_builder.h"

#include "content/attachments.h"
#include "content/message_part_reader.h"
#include "content/quoted_text.h"
#include "content/text_decoder.h"
#include "platform/ascii_text.h"
#include "privacy/processed_html_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tolvex {

namespace {

constexpr int32_t kSnippetCharacters = 200;

// Spaces, tabs and line breaks; form feeds and vertical tabs stay.
constexpr std::string_view kBlanks = " \t\r\n";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isAttachmentDisposition(const MessagePart& part) {
    return lowercasedASCII(part.disposition.value_or("")) == "attachment";
}

// The first part of the type (a prefix of the lower-cased Content-Type) that is not an attachment by
// disposition.
MessagePart* firstBodyPart(std::vector<MessagePart>& parts, std::string_view type) {
    for (MessagePart& part : parts) {
        if (startsWith(lowercasedASCII(part.contentType), type) && !isAttachmentDisposition(part)) {
            return &part;
        }
    }
    return nullptr;
}

std::string plainTextOrEmpty(const std::string& html) {
    try {
        return MailHTMLPipeline::plainText(html);
    } catch (...) {
        return {};
    }
}

// The parts as MessagePartReader lists them at the top level (an attached message is one part), with
// the content read only for the first text/plain and the first text/html body candidate: attachments
// can be large and are not needed here. None when the bytes are not a message.
std::optional<std::vector<MessagePart>> readParts(const Bytes& raw) {
    bool plainRead = false;
    bool htmlRead = false;
    const auto wanted = [&](const MessagePart& part) {
        if (isAttachmentDisposition(part)) {
            return false;
        }
        const std::string type = lowercasedASCII(part.contentType);
        bool* read = startsWith(type, "text/plain")  ? &plainRead
                     : startsWith(type, "text/html") ? &htmlRead
                                                     : nullptr;
        if (read == nullptr || *read) {
            return false;
        }
        *read = true;
        return true;
    };
    return MessagePartReader::parse(raw, MessagePartReader::Depth::topLevel, wanted);
}

} // namespace

StoredBody StoredBodyBuilder::build(Bytes raw, std::int64_t messageRowID, const MailHTMLPipeline& pipeline,
                                    bool allowRemote) {
    std::optional<std::vector<MessagePart>> parts = readParts(raw);
    if (!parts) {
        if (raw.empty()) {
            throw std::runtime_error("The message could not be read.");
        }
        // Without a readable header block the whole text is the plain body.
        MessagePart whole;
        whole.contentType = "text/plain";
        whole.section = "1";
        whole.content = raw;
        parts.emplace(1, std::move(whole));
    }

    // A text part of nothing but white space stands for no text: the HTML part then holds the content.
    std::optional<std::string> text;
    if (const MessagePart* part = firstBodyPart(*parts, "text/plain")) {
        text = decodedText(*part);
        if (trimmedASCII(*text, kBlanks).empty() && firstBodyPart(*parts, "text/html"))
            text.reset();
    }

    std::optional<std::string> html;
    std::string htmlText;
    std::int64_t trackersRemoved = 0;
    std::int64_t remoteBlocked = 0;
    if (MessagePart* part = firstBodyPart(*parts, "text/html")) {
        const std::string source = decodedText(*part);
        // Large bodies are held once: the decoded text replaces the bytes.
        part->content.reset();
        // Without a text the search text is the cleaned HTML's, read from the same parse.
        MailHTMLPipeline::Result result;
        if (text) {
            result = pipeline.process(source, allowRemote);
        } else {
            ProcessedHTMLWithText processed = processWithPlainText(pipeline, source, allowRemote);
            result = std::move(processed.result);
            htmlText = std::move(processed.plainText);
        }
        html = std::move(result.html);
        trackersRemoved = static_cast<std::int64_t>(result.removedTrackers.size());
        remoteBlocked = result.blockedRemoteCount;
    }

    std::vector<std::string> names;
    for (const MessagePart& part : *parts) {
        if (isListedAttachment(part)) {
            names.push_back(attachmentName(part));
        }
    }

    std::string searchText;
    if (text) {
        searchText = *text;
    } else if (html) {
        searchText = std::move(htmlText);
    }

    return StoredBody(messageRowID, std::move(raw), std::move(text), std::move(html), trackersRemoved,
                      remoteBlocked, names, currentTimestamp(), std::move(searchText));
}

std::string StoredBodyBuilder::snippet(const std::optional<std::string>& text,
                                       const std::optional<std::string>& html) {
    if (text) {
        return snippetOf(QuotedText::split(*text).body);
    }
    return html ? snippetOf(plainTextOrEmpty(*html)) : std::string();
}

std::string StoredBodyBuilder::snippet(const StoredBody& body) {
    if (body.text) {
        return snippetOf(QuotedText::split(*body.text).body);
    }
    // Without a text build took the search text from the cleaning parse: the cleaned HTML's plain
    // text, so the HTML need not be read again.
    return body.html ? snippetOf(body.searchText) : std::string();
}

std::string StoredBodyBuilder::snippetOf(std::string_view source) {
    // Every run of white space becomes one blank; none at either end. Only a prefix of the text is
    // converted: enough code points that the last counted character ends before the prefix does.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.data());
    const auto length = static_cast<int32_t>(source.size());
    int32_t offset = 0;
    icu::UnicodeString collapsed;
    bool pendingBlank = false;
    const auto collapseUpTo = [&](int32_t codeUnits) {
        while (offset < length && collapsed.length() < codeUnits) {
            UChar32 c;
            U8_NEXT(bytes, offset, length, c);
            if (c < 0)
                c = 0xFFFD;
            if (u_isUWhiteSpace(c)) {
                pendingBlank = !collapsed.isEmpty();
                continue;
            }
            if (pendingBlank) {
                collapsed += u' ';
                pendingBlank = false;
            }
            collapsed.append(c);
        }
    };

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = 0;
    for (int32_t wanted = 4 * kSnippetCharacters;; wanted *= 4) {
        collapseUpTo(wanted);
        const bool whole = offset >= length;
        end = collapsed.length();
        if (U_SUCCESS(status)) {
            breaks->setText(collapsed);
            int32_t boundary = breaks->first();
            for (int32_t count = 0; count < kSnippetCharacters && boundary != icu::BreakIterator::DONE;
                 ++count) {
                boundary = breaks->next();
            }
            if (boundary != icu::BreakIterator::DONE && (whole || boundary < collapsed.length())) {
                end = boundary;
                break;
            }
        } else {
            // Without break rules every code point counts as one character.
            if (whole || collapsed.countChar32() > kSnippetCharacters) {
                end = collapsed.moveIndex32(0, kSnippetCharacters);
                break;
            }
        }
        if (whole)
            break;
    }
    std::string result;
    collapsed.tempSubStringBetween(0, end).toUTF8String(result);
    return result;
}

bool StoredBodyBuilder::isListedAttachment(const MessagePart& part) {
    if (part.mediaType() == "message/rfc822") {
        return false;
    }
    if (isAttachmentDisposition(part) || startsWith(lowercasedASCII(part.contentType), "text/calendar")) {
        return true;
    }
    return part.filename && !part.filename->empty() && !part.contentID;
}

std::string StoredBodyBuilder::attachmentName(const MessagePart& part) {
    if (part.filename) {
        // The characters the attachment strip leaves out (a line feed would also split a name in two
        // once the names are joined). Read straight from the
        // UTF-8 text (invalid sequences are U+FFFD), so that a huge name is held once.
        const std::string& input = *part.filename;
        const auto length = static_cast<int32_t>(input.size());
        std::string name;
        name.reserve(input.size());
        for (int32_t i = 0; i < length;) {
            UChar32 c = 0;
            U8_NEXT(input.data(), i, length, c);
            if (c < 0) {
                c = 0xFFFD;
            }
            if (Attachments::isLeftOutOfNames(c)) {
                continue;
            }
            char encoded[U8_MAX_LENGTH];
            int32_t size = 0;
            U8_APPEND_UNSAFE(encoded, size, c);
            name.append(encoded, static_cast<std::size_t>(size));
        }
        if (!trimmedASCII(name, kBlanks).empty()) {
            return name;
        }
    }
    MessagePart nameless = part;
    nameless.filename.reset();
    return nameless.suggestedFilename();
}

std::string StoredBodyBuilder::decodedText(const MessagePart& part) {
    if (!part.content) {
        return {};
    }
    return TextDecoder::decode(*part.content, part.charset.value_or(""));
}

} // namespace tolvex
