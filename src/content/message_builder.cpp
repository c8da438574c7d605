/*
 * Builds a tree of GMime objects from an outgoing message and writes it out as bytes. Headers come
 * first, with the checks that can throw; then the body grows from the inside out, from plain text
 * to an alternative with HTML to a mixed container with attachments. The part helpers return a raw
 * pointer with one reference that the caller must drop, while GPtr holds the objects needed only
 * for a while. Encodings are chosen once the tree is complete, just before writing.
 */
#include "content/message_builder.h"

#include "content/gmime_objects.h"
#include "content/white_space.h"

#include <cctype>
#include <memory>

namespace tolvex {
namespace {

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};

// An identifier in its bracketed form without brackets, or nothing when it cannot be a header value.
std::optional<std::string> bareIdentifier(const std::string& id) {
    // "<a@b>" and "a@b" both give "a@b". "<>" is empty once stripped and "<a> <b>" still holds
    // brackets and a blank, so both give nothing.
    std::string_view value = WhiteSpace::trim(id);
    if (value.starts_with('<') && value.ends_with('>') && value.size() >= 2) {
        value = value.substr(1, value.size() - 2);
    }
    if (value.empty() || WhiteSpace::hasControlOrSpace(value) ||
        value.find_first_of("<>") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(value);
}

void addMailboxes(GMimeMessage* message, GMimeAddressType type, const std::vector<MailAddress>& addresses) {
    for (const MailAddress& address : addresses) {
        // Throws for an unusable address before it reaches GMime. The reference points into
        // `address`, so nothing is copied.
        const std::string& mailbox = MessageBuilder::envelopeAddress(address);
        const std::string name = address.name ? WhiteSpace::withoutControls(*address.name) : std::string();
        // A name left empty once its control characters are gone is passed as null, which writes
        // the bare address.
        g_mime_message_add_mailbox(message, type, name.empty() ? nullptr : name.c_str(), mailbox.c_str());
    }
}

GMimeObject* textPart(const std::string& subtype, const std::string& text) {
    GMimeTextPart* part = g_mime_text_part_new_with_subtype(subtype.c_str());
    g_mime_text_part_set_text(part, text.c_str());
    return GMIME_OBJECT(part);
}

GMimeContentDisposition* attachmentDisposition(const std::string& filename) {
    GMimeContentDisposition* disposition = g_mime_content_disposition_new();
    g_mime_content_disposition_set_disposition(disposition, GMIME_DISPOSITION_ATTACHMENT);
    if (!filename.empty()) {
        g_mime_content_disposition_set_parameter(disposition, "filename", filename.c_str());
    }
    return disposition;
}

// Parses the bytes and nests the result as a real message part, since MIME does not allow base64
// on message/rfc822. Returns null when they do not parse, and the caller then attaches them as
// plain data.
GMimeObject* attachedMessage(const OutgoingAttachment& attachment, const std::string& filename) {
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
        reinterpret_cast<const char*>(attachment.data.data()), attachment.data.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> inner(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!inner) {
        return nullptr;
    }
    // The part takes its own reference to the inner message, so the one held by `inner` can go at
    // the end of the function.
    GMimeMessagePart* part = g_mime_message_part_new_with_message("rfc822", inner.get());
    GPtr<GMimeContentDisposition> disposition(attachmentDisposition(filename));
    g_mime_object_set_content_disposition(GMIME_OBJECT(part), disposition.get());
    return GMIME_OBJECT(part);
}

GMimeObject* attachmentPart(const OutgoingAttachment& attachment) {
    const std::string filename = WhiteSpace::singleLine(attachment.filename);
    std::string mimeType = WhiteSpace::singleLine(attachment.mimeType);
    std::string lower = mimeType;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A prefix test on the lower-case copy, so "Message/RFC822; name=x" matches too.
    if (lower.starts_with("message/rfc822")) {
        if (GMimeObject* part = attachedMessage(attachment, filename)) {
            return part;
        }
        // The bytes are still attached, now as base64 data of no particular type.
        mimeType = "application/octet-stream";
    }
    // A type without a slash, such as "pdf" or an empty text, is no media type.
    if (mimeType.find('/') == std::string::npos) {
        mimeType = "application/octet-stream";
    }
    GMimePart* part = g_mime_part_new();
    GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, mimeType.c_str()));
    g_mime_object_set_content_type(GMIME_OBJECT(part), type.get());
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(
        reinterpret_cast<const char*>(attachment.data.data()), attachment.data.size()));
    // DEFAULT states that the stream holds raw bytes. The base64 set on the part below is applied
    // when it is written; naming it here would declare the data already encoded.
    GPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    GPtr<GMimeContentDisposition> disposition(attachmentDisposition(filename));
    g_mime_object_set_content_disposition(GMIME_OBJECT(part), disposition.get());
    if (!filename.empty()) {
        // The name goes into Content-Type as well as Content-Disposition, because some mail
        // programs read only the former.
        g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "name", filename.c_str());
    }
    return GMIME_OBJECT(part);
}

} // namespace

// Returns the argument's own string, so the result is valid only as long as `address` lives.
const std::string& MessageBuilder::envelopeAddress(const MailAddress& address) {
    // Angle brackets would end the envelope's address early.
    if (address.address.empty() || WhiteSpace::hasControlOrSpace(address.address) ||
        address.address.find_first_of("<>") != std::string::npos) {
        throw InvalidValue("The address \"" + WhiteSpace::singleLine(address.address) + "\" cannot be used.");
    }
    return address.address;
}

std::vector<std::uint8_t> MessageBuilder::build(const OutgoingMessage& message,
                                                std::chrono::system_clock::time_point date, bool withBcc) {
    initialiseGMime();
    GPtr<GMimeMessage> built(g_mime_message_new(TRUE));
    GMimeMessage* mime = built.get();

    addMailboxes(mime, GMIME_ADDRESS_TYPE_FROM, {message.from});
    addMailboxes(mime, GMIME_ADDRESS_TYPE_TO, message.to);
    addMailboxes(mime, GMIME_ADDRESS_TYPE_CC, message.cc);
    if (withBcc) {
        addMailboxes(mime, GMIME_ADDRESS_TYPE_BCC, message.bcc);
    } else {
        for (const MailAddress& address : message.bcc) {
            // Called only for its exception: an unusable Bcc address stops the build even when the
            // header is left out.
            envelopeAddress(address);
        }
    }
    const std::string subject = WhiteSpace::singleLine(message.subject);
    g_mime_message_set_subject(mime, subject.c_str(), "utf-8");

    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    GDateTime* utc = g_date_time_new_from_unix_utc(seconds);
    // The Date header carries the offset of the zone it is given, so the moment is converted to
    // local time. The message keeps its own reference, hence both are released below.
    GDateTime* local = g_date_time_to_local(utc);
    g_mime_message_set_date(mime, local);
    g_date_time_unref(local);
    g_date_time_unref(utc);

    const std::optional<std::string> messageID = bareIdentifier(message.messageID);
    // Only the message's own identifier is required. An unusable In-Reply-To or reference is left
    // out and the build goes on.
    if (!messageID) {
        throw InvalidValue("The Message-ID \"" + WhiteSpace::singleLine(message.messageID) +
                           "\" cannot be used.");
    }
    g_mime_message_set_message_id(mime, messageID->c_str());
    if (message.inReplyTo) {
        if (const std::optional<std::string> id = bareIdentifier(*message.inReplyTo)) {
            g_mime_object_set_header(GMIME_OBJECT(mime), "In-Reply-To", ("<" + *id + ">").c_str(), nullptr);
        }
    }
    std::string references;
    for (const std::string& reference : message.references) {
        if (const std::optional<std::string> id = bareIdentifier(reference)) {
            // Restores the brackets and separates with blanks: "a@b" and "c@d" become "<a@b>
            // <c@d>".
            references += (references.empty() ? "<" : " <") + *id + ">";
        }
    }
    if (!references.empty()) {
        g_mime_object_set_header(GMIME_OBJECT(mime), "References", references.c_str(), nullptr);
    }

    // From here on `body` is a raw reference to the outermost part so far. The checks that throw
    // InvalidValue are all above, so none of them can leave it behind.
    GMimeObject* body = textPart("plain", message.text);
    if (const std::optional<std::string> html = message.htmlBody()) {
        GMimeMultipart* alternative = g_mime_multipart_new_with_subtype("alternative");
        // The plain text goes in first because readers prefer the last alternative they can show.
        // The container takes its own reference, so ours is dropped before `body` moves on to the
        // container.
        g_mime_multipart_add(alternative, body);
        g_object_unref(body);
        GMimeObject* htmlPart = textPart("html", *html);
        g_mime_multipart_add(alternative, htmlPart);
        g_object_unref(htmlPart);
        body = GMIME_OBJECT(alternative);
    }
    // Wraps whatever the body is by now, so HTML plus a file gives mixed(alternative(plain, html),
    // file).
    if (!message.attachments.empty()) {
        GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, body);
        g_object_unref(body);
        for (const OutgoingAttachment& attachment : message.attachments) {
            GMimeObject* part = attachmentPart(attachment);
            g_mime_multipart_add(mixed, part);
            g_object_unref(part);
        }
        body = GMIME_OBJECT(mixed);
    }
    g_mime_message_set_mime_part(mime, body);
    g_object_unref(body);
    // Picks transfer encodings that keep the parts 7-bit. It walks the tree, so it must follow the
    // last added part and precede the writing.
    g_mime_object_encode(GMIME_OBJECT(mime), GMIME_ENCODING_CONSTRAINT_7BIT);

    std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(mime), options.get(), out.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    // The array belongs to the stream, so its bytes are copied out before `out` releases it.
    return std::vector<std::uint8_t>(array->data, array->data + array->len);
}

} // namespace tolvex
