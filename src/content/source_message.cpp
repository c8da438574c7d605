/*
 * Reads a received message in two independent passes: the part reader picks the body texts, then
 * GMime parses the same bytes for the headers. Subject and address headers that hold encoded words
 * are converted to UTF-8 words before GMime decodes them. Headers that are missing leave their
 * fields unset or empty, so they do not make the parse fail. Bytes that GMime cannot parse become
 * the plain text as a whole, and only empty input among them gives no message.
 */
#include "content/source_message.h"

#include "content/encoded_words.h"
#include "content/gmime_objects.h"
#include "content/mail_date.h"
#include "content/message_part_reader.h"
#include "content/text_decoder.h"
#include "content/white_space.h"
#include "platform/utf8_repair.h"

#include <memory>
#include <strings.h>

namespace tolvex {
namespace {

// Strings allocated by GLib must go back through g_free, not delete; this lets a unique_ptr do so
// on every return path.
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// Appends to `out` so that the recursion for groups fills one flat list: a group "Team" with Ann
// and Bob adds two entries in their order, and the group's name is dropped.
void appendAddresses(InternetAddressList* list, std::vector<MailAddress>& out) {
    if (list == nullptr) {
        return;
    }
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* entry = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(entry)) {
            appendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)), out);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(entry)) {
            continue;
        }
        const char* address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry));
        if (address == nullptr) {
            continue;
        }
        const char* name = internet_address_get_name(entry);
        std::optional<std::string> displayName;
        if (name != nullptr) {
            std::string clean = WhiteSpace::withoutControls(name);
            // A name with nothing left after cleaning counts as no name, so a display name that is
            // present is never empty.
            if (!clean.empty()) {
                displayName = std::move(clean);
            }
        }
        out.push_back(MailAddress{std::move(displayName), std::string(WhiteSpace::trim(address))});
    }
}

std::vector<MailAddress> addresses(InternetAddressList* list) {
    std::vector<MailAddress> out;
    appendAddresses(list, out);
    return out;
}

// The addresses of the header as GMime read them; read again from the raw value, its encoded words
// made UTF-8 ones, when it holds any (see EncodedWords::inUTF8).
std::vector<MailAddress> addresses(GMimeObject* object, const char* header, InternetAddressList* parsed) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* found = headers != nullptr ? g_mime_header_list_get_header(headers, header) : nullptr;
    const char* raw = found != nullptr ? g_mime_header_get_raw_value(found) : nullptr;
    // Every encoded word begins with "=?", so a header without it gains nothing from a second
    // reading and the list GMime already made is used.
    if (raw == nullptr || std::string_view(raw).find("=?") == std::string_view::npos) {
        return addresses(parsed);
    }
    // The raw value still holds the line breaks of a folded header, which have to go before the
    // words are converted and parsed.
    std::unique_ptr<char, GFree> unfolded(g_mime_utils_header_unfold(raw));
    const std::string words = EncodedWords::inUTF8(unfolded ? unfolded.get() : "");
    // Unlike `parsed`, which belongs to the message, this list is owned here; the addresses are
    // copied out before it is released.
    GPtr<InternetAddressList> list(internet_address_list_parse(nullptr, words.c_str()));
    return addresses(list.get());
}

std::vector<std::string> identifiers(GMimeObject* object, const char* header) {
    std::vector<std::string> out;
    const char* value = g_mime_object_get_header(object, header);
    if (value == nullptr) {
        return out;
    }
    GMimeReferences* references = g_mime_references_parse(nullptr, value);
    if (references == nullptr) {
        return out;
    }
    const int count = g_mime_references_length(references);
    for (int i = 0; i < count; ++i) {
        if (const char* id = g_mime_references_get_message_id(references, i)) {
            // GMime hands out the identifiers without angle brackets, so they are put back to give
            // the bracketed form. The copy also lets the list be freed below.
            out.push_back("<" + std::string(id) + ">");
        }
    }
    g_mime_references_free(references);
    return out;
}

// Compared without regard to case, as MIME defines disposition names. A part with no disposition
// is not an attachment and may be a body.
bool isAttachmentDisposition(const MessagePart& part) {
    return part.disposition && strcasecmp(part.disposition->c_str(), "attachment") == 0;
}

bool isBodyCandidate(const MessagePart& part) {
    const std::string type = part.mediaType();
    return (type == "text/plain" || type == "text/html") && !isAttachmentDisposition(part);
}

// The first text/plain and text/html parts. Attached messages are not looked into: their text is not
// this message's body.
void findTexts(std::span<const std::uint8_t> raw, SourceMessage& message) {
    const auto parts = MessagePartReader::parse(raw, MessagePartReader::Depth::topLevel, isBodyCandidate);
    if (!parts) {
        return;
    }
    for (const MessagePart& part : *parts) {
        if (!isBodyCandidate(part)) {
            continue;
        }
        std::optional<std::string>& slot =
            part.mediaType() == "text/plain" ? message.plainText : message.htmlText;
        // The first part of each type wins. One without content still fills the slot with an empty
        // string, so a later part of that type is not taken in its place.
        if (!slot) {
            slot =
                part.content ? TextDecoder::decode(*part.content, part.charset.value_or("")) : std::string();
        }
    }
    // A text part of nothing but white space stands for no text: the HTML part holds the content.
    if (message.plainText && message.htmlText && WhiteSpace::trim(*message.plainText).empty()) {
        message.plainText.reset();
    }
}

// The raw header value decoded, base64 words without padding forgiven.
std::optional<std::string> decodedText(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers != nullptr ? g_mime_header_list_get_header(headers, name) : nullptr;
    const char* raw = header != nullptr ? g_mime_header_get_raw_value(header) : nullptr;
    // A missing header gives no value, while one that is present but blank gives an empty string.
    if (raw == nullptr) {
        return std::nullopt;
    }
    std::unique_ptr<char, GFree> unfolded(g_mime_utils_header_unfold(raw));
    const std::string words = EncodedWords::inUTF8(unfolded ? unfolded.get() : "");
    std::unique_ptr<char, GFree> decoded(g_mime_utils_header_decode_text(nullptr, words.c_str()));
    std::string text = decoded ? decoded.get() : "";
    // Some senders write raw 8-bit characters into headers, which need not be UTF-8; such text is
    // decoded once more so that the result is usable.
    if (!isValidUtf8(text)) {
        text = TextDecoder::decode(text, "");
    }
    return std::string(WhiteSpace::trim(text));
}

} // namespace

std::optional<SourceMessage> SourceMessage::parse(std::span<const std::uint8_t> raw) {
    // The texts first: the part reader parses on its own, and the two parses need not be held at once.
    SourceMessage message;
    findTexts(raw, message);
    GPtr<GMimeMessage> parsed = parseGMimeMessage(raw);
    if (!parsed) {
        if (raw.empty()) {
            return std::nullopt;
        }
        // Without a readable header block the whole text is the body.
        message.plainText = TextDecoder::decode(raw, "");
        return message;
    }
    GMimeMessage* gmessage = parsed.get();
    GMimeObject* object = GMIME_OBJECT(gmessage);

    message.subject = decodedText(object, "Subject");
    // The lists returned by these getters are borrowed from the message, so `parsed` must stay
    // alive until they have been copied.
    message.from = addresses(object, "From", g_mime_message_get_from(gmessage));
    message.replyTo = addresses(object, "Reply-To", g_mime_message_get_reply_to(gmessage));
    message.to = addresses(object, "To", g_mime_message_get_to(gmessage));
    message.cc = addresses(object, "Cc", g_mime_message_get_cc(gmessage));
    message.bcc = addresses(object, "Bcc", g_mime_message_get_bcc(gmessage));
    if (const char* written = g_mime_object_get_header(object, "Date")) {
        message.date = MailDate::parse(written);
    }
    // An empty identifier is treated as missing; otherwise the field would hold a bare pair of
    // brackets.
    if (const char* id = g_mime_message_get_message_id(gmessage); id != nullptr && *id != '\0') {
        message.messageID = "<" + std::string(id) + ">";
    }
    const std::vector<std::string> inReplyTo = identifiers(object, "In-Reply-To");
    // The header may name several messages, but the field holds one, so the first is kept.
    if (!inReplyTo.empty()) {
        message.inReplyTo = inReplyTo.front();
    }
    message.references = identifiers(object, "References");
    return message;
}

} // namespace tolvex
