#include "sync/stored_body_builder.h"

#include "content/gmime_objects.h"
#include "content/quoted_text.h"
#include "platform/ascii_text.h"
#include "platform/utf8_repair.h"

#include <gmime/gmime.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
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

// The charset parameter of a Content-Type value, lower-cased, quotes removed; empty when there is none.
std::string charsetOf(std::string_view contentType) {
    std::size_t at = contentType.find(';');
    while (at != std::string_view::npos) {
        const std::size_t next = contentType.find(';', at + 1);
        const std::string_view parameter = contentType.substr(
            at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        const std::size_t equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            lowercasedASCII(trimmedASCII(parameter.substr(0, equals), kBlanks)) == "charset") {
            std::string_view value = trimmedASCII(parameter.substr(equals + 1), kBlanks);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = trimmedASCII(value.substr(1, value.size() - 2), kBlanks);
            }
            return lowercasedASCII(value);
        }
        at = next;
    }
    return {};
}

struct ConverterClose {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Null when ICU does not know the charset.
std::unique_ptr<UConverter, ConverterClose> converterFor(const std::string& charset) {
    if (charset.empty()) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset.c_str(), &status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return converter;
}

std::string converted(const std::vector<std::uint8_t>& bytes, UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<int32_t>(bytes.size()), converter, status);
    std::string result;
    if (U_FAILURE(status)) {
        return result;
    }
    text.toUTF8String(result);
    return result;
}

std::string convertedWithName(const std::vector<std::uint8_t>& bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset, &status));
    if (U_FAILURE(status)) {
        return {};
    }
    return converted(bytes, converter.get());
}

bool isAttachmentDisposition(const MessagePart& part) {
    return lowercasedASCII(part.disposition.value_or("")) == "attachment";
}

// The first part of the type (a prefix of the lower-cased Content-Type) that is not an attachment by
// disposition.
const MessagePart* firstBodyPart(const std::vector<MessagePart>& parts, std::string_view type) {
    for (const MessagePart& part : parts) {
        if (lowercasedASCII(part.contentType).starts_with(type) && !isAttachmentDisposition(part)) {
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

bool isLineSeparator(UChar32 c) {
    return c == 0x2028 || c == 0x2029;
}

// The leaf parts in order with their sections, as MessagePartReader lists them at the top level (an
// attached message is one part), but with the content read only for the first text/plain and the first
// text/html body candidate: attachments can be large and are not needed here.
class BodyWalker {
public:
    void message(GMimeMessage* message) {
        GMimeObject* body = g_mime_message_get_mime_part(message);
        if (body == nullptr) {
            return;
        }
        if (GMIME_IS_MULTIPART(body)) {
            children(GMIME_MULTIPART(body), "");
        } else {
            object(body, "1");
        }
    }

    std::vector<MessagePart> parts;

private:
    void children(GMimeMultipart* multipart, const std::string& section) {
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(i + 1);
            object(g_mime_multipart_get_part(multipart, i),
                   section.empty() ? number : section + "." + number);
        }
    }

    void object(GMimeObject* object, const std::string& section) {
        if (GMIME_IS_MULTIPART(object)) {
            children(GMIME_MULTIPART(object), section);
            return;
        }
        MessagePart part = describe(object, section);
        if (GMIME_IS_PART(object) && !GMIME_IS_MESSAGE_PART(object) && !isAttachmentDisposition(part)) {
            const std::string type = lowercasedASCII(part.contentType);
            bool* wanted = type.starts_with("text/plain")  ? &plainRead_
                           : type.starts_with("text/html") ? &htmlRead_
                                                           : nullptr;
            if (wanted != nullptr && !*wanted) {
                part.content = decodedLeafContent(GMIME_PART(object));
                *wanted = true;
            }
        }
        parts.push_back(std::move(part));
    }

    static MessagePart describe(GMimeObject* object, const std::string& section) {
        MessagePart part;
        part.section = section;
        if (const char* type = g_mime_object_get_header(object, "Content-Type")) {
            part.contentType = std::string(trimmedASCII(type, kBlanks));
        } else {
            part.contentType = "text/plain";
        }
        if (const char* disposition = g_mime_object_get_disposition(object)) {
            part.disposition = disposition;
        }
        const char* filename = g_mime_object_get_content_disposition_parameter(object, "filename");
        if (filename == nullptr) {
            filename = g_mime_object_get_content_type_parameter(object, "name");
        }
        if (filename != nullptr) {
            part.filename = filename;
        }
        if (const char* contentID = g_mime_object_get_header(object, "Content-ID")) {
            part.contentID = contentID;
        }
        return part;
    }

    bool plainRead_ = false;
    bool htmlRead_ = false;
};

// Null when the bytes are not a message.
std::optional<std::vector<MessagePart>> readParts(const Bytes& raw) {
    const GPtr<GMimeMessage> message = parseGMimeMessage(raw);
    if (!message) {
        return std::nullopt;
    }
    BodyWalker walker;
    walker.message(message.get());
    return std::move(walker.parts);
}
} // namespace

StoredBody StoredBodyBuilder::build(Bytes raw, std::int64_t messageRowID, const MailHTMLPipeline& pipeline,
                                    bool allowRemote) {
    const std::optional<std::vector<MessagePart>> parts = readParts(raw);
    if (!parts) {
        throw std::runtime_error("The message could not be read.");
    }

    std::optional<std::string> html;
    std::int64_t trackersRemoved = 0;
    std::int64_t remoteBlocked = 0;
    if (const MessagePart* part = firstBodyPart(*parts, "text/html")) {
        const MailHTMLPipeline::Result result = pipeline.process(decodedText(*part), allowRemote);
        html = result.html;
        trackersRemoved = static_cast<std::int64_t>(result.removedTrackers.size());
        remoteBlocked = result.blockedRemoteCount;
    }

    std::vector<std::string> names;
    for (const MessagePart& part : *parts) {
        if (isListedAttachment(part)) {
            names.push_back(attachmentName(part));
        }
    }

    std::optional<std::string> text;
    if (const MessagePart* part = firstBodyPart(*parts, "text/plain")) {
        text = decodedText(*part);
    }

    std::string searchText;
    if (text) {
        searchText = *text;
    } else if (html) {
        searchText = plainTextOrEmpty(*html);
    }

    return StoredBody(messageRowID, std::move(raw), std::move(text), std::move(html), trackersRemoved,
                      remoteBlocked, names, currentTimestamp(), std::move(searchText));
}

std::string StoredBodyBuilder::snippet(const std::optional<std::string>& text,
                                       const std::optional<std::string>& html) {
    std::string source;
    if (text) {
        source = QuotedText::split(*text).body;
    } else if (html) {
        source = plainTextOrEmpty(*html);
    }

    // Every run of white space becomes one blank; none at either end.
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
    icu::UnicodeString collapsed;
    bool pendingBlank = false;
    for (int32_t i = 0; i < input.length(); i = input.moveIndex32(i, 1)) {
        const UChar32 c = input.char32At(i);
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

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = collapsed.length();
    if (U_SUCCESS(status)) {
        breaks->setText(collapsed);
        int32_t boundary = breaks->first();
        for (int32_t count = 0; count < kSnippetCharacters && boundary != icu::BreakIterator::DONE; ++count) {
            boundary = breaks->next();
        }
        if (boundary != icu::BreakIterator::DONE) {
            end = boundary;
        }
    } else {
        // Without break rules every code point counts as one character.
        end = collapsed.moveIndex32(0, kSnippetCharacters);
    }
    std::string result;
    collapsed.tempSubStringBetween(0, end).toUTF8String(result);
    return result;
}

bool StoredBodyBuilder::isListedAttachment(const MessagePart& part) {
    if (part.mediaType() == "message/rfc822") {
        return false;
    }
    if (isAttachmentDisposition(part) || lowercasedASCII(part.contentType).starts_with("text/calendar")) {
        return true;
    }
    return part.filename && !part.filename->empty() && !part.contentID;
}

std::string StoredBodyBuilder::attachmentName(const MessagePart& part) {
    if (part.filename) {
        // A line feed in a name would split it in two once the names are joined.
        const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
            icu::StringPiece(part.filename->data(), static_cast<int32_t>(part.filename->size())));
        icu::UnicodeString kept;
        for (int32_t i = 0; i < input.length(); i = input.moveIndex32(i, 1)) {
            const UChar32 c = input.char32At(i);
            if (u_charType(c) != U_CONTROL_CHAR && !isLineSeparator(c)) {
                kept.append(c);
            }
        }
        std::string name;
        kept.toUTF8String(name);
        if (!trimmedASCII(name, kBlanks).empty()) {
            return name;
        }
    }
    MessagePart nameless = part;
    nameless.filename.reset();
    return nameless.suggestedFilename();
}

std::string StoredBodyBuilder::decodedText(const MessagePart& part) {
    if (!part.content || part.content->empty()) {
        return {};
    }
    const std::vector<std::uint8_t>& bytes = *part.content;
    const std::string charset = charsetOf(part.contentType);
    const bool declaredASCII = charset == "us-ascii" || charset == "ascii";
    if (!declaredASCII) {
        if (auto converter = converterFor(charset)) {
            return converted(bytes, converter.get());
        }
    }
    if (isValidUtf8(bytes)) {
        return std::string(bytes.begin(), bytes.end());
    }
    return convertedWithName(bytes, "windows-1252");
}

} // namespace tolvex
