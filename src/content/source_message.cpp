#include "content/source_message.h"

#include "content/gmime_objects.h"
#include "content/white_space.h"

#include <memory>
#include <strings.h>

namespace tolvex {
namespace {

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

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
            out.push_back("<" + std::string(id) + ">");
        }
    }
    g_mime_references_free(references);
    return out;
}

bool isAttachmentDisposition(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    if (disposition == nullptr) {
        return false;
    }
    const char* token = g_mime_content_disposition_get_disposition(disposition);
    return token != nullptr && strcasecmp(token, "attachment") == 0;
}

void findTexts(GMimeObject* object, SourceMessage& message) {
    if (object == nullptr) {
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            findTexts(g_mime_multipart_get_part(multipart, i), message);
        }
        return;
    }
    // Attached messages are not looked into: their text is not this message's body.
    if (!GMIME_IS_TEXT_PART(object) || isAttachmentDisposition(object)) {
        return;
    }
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const bool plain = g_mime_content_type_is_type(type, "text", "plain");
    const bool html = g_mime_content_type_is_type(type, "text", "html");
    std::optional<std::string>& slot = plain ? message.plainText : message.htmlText;
    if ((!plain && !html) || slot) {
        return;
    }
    std::unique_ptr<char, GFree> text(g_mime_text_part_get_text(GMIME_TEXT_PART(object)));
    slot = text ? std::string(text.get()) : std::string();
}

} // namespace

std::optional<SourceMessage> SourceMessage::parse(std::span<const std::uint8_t> raw) {
    GPtr<GMimeMessage> parsed = parseGMimeMessage(raw);
    if (!parsed) {
        return std::nullopt;
    }
    GMimeMessage* gmessage = parsed.get();
    GMimeObject* object = GMIME_OBJECT(gmessage);

    SourceMessage message;
    if (const char* subject = g_mime_message_get_subject(gmessage)) {
        message.subject = subject;
    }
    message.from = addresses(g_mime_message_get_from(gmessage));
    message.replyTo = addresses(g_mime_message_get_reply_to(gmessage));
    message.to = addresses(g_mime_message_get_to(gmessage));
    message.cc = addresses(g_mime_message_get_cc(gmessage));
    message.bcc = addresses(g_mime_message_get_bcc(gmessage));
    if (GDateTime* date = g_mime_message_get_date(gmessage)) {
        message.date = std::chrono::sys_seconds(std::chrono::seconds(g_date_time_to_unix(date)));
    }
    if (const char* id = g_mime_message_get_message_id(gmessage); id != nullptr && *id != '\0') {
        message.messageID = "<" + std::string(id) + ">";
    }
    const std::vector<std::string> inReplyTo = identifiers(object, "In-Reply-To");
    if (!inReplyTo.empty()) {
        message.inReplyTo = inReplyTo.front();
    }
    message.references = identifiers(object, "References");
    findTexts(g_mime_message_get_mime_part(gmessage), message);
    return message;
}

} // namespace tolvex
