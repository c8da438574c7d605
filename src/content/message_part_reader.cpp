#include "content/message_part_reader.h"

#include "content/gmime_objects.h"

#include <memory>
#include <string>

namespace tolvex {

namespace {

std::optional<std::string> header(GMimeObject* object, const char* name) {
    const char* value = g_mime_object_get_header(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::string trimmedBlanks(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

std::vector<std::uint8_t> bytesOf(GMimeStream* stream) {
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return std::vector<std::uint8_t>(array->data, array->data + array->len);
}

class Walker {
public:
    Walker(MessagePartReader::Depth depth, bool crlf) : depth_(depth), crlf_(crlf) {}

    void message(GMimeMessage* message, const std::string& section) {
        GMimeObject* body = g_mime_message_get_mime_part(message);
        if (body == nullptr) {
            return;
        }
        if (GMIME_IS_MULTIPART(body)) {
            children(GMIME_MULTIPART(body), section);
        } else {
            object(body, section.empty() ? "1" : section + ".1");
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
        if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (inner != nullptr) {
                part.content = serialised(GMIME_OBJECT(inner));
            }
            parts.push_back(std::move(part));
            if (inner != nullptr && depth_ == MessagePartReader::Depth::intoAttachedMessages) {
                message(inner, section);
            }
            return;
        }
        if (GMIME_IS_PART(object)) {
            part.content = decodedLeafContent(GMIME_PART(object));
        }
        parts.push_back(std::move(part));
    }

    static MessagePart describe(GMimeObject* object, const std::string& section) {
        MessagePart part;
        part.section = section;
        if (auto type = header(object, "Content-Type")) {
            part.contentType = trimmedBlanks(*type);
        } else {
            GMimeContentType* parsedType = g_mime_object_get_content_type(object);
            char* mimeType = parsedType != nullptr ? g_mime_content_type_get_mime_type(parsedType) : nullptr;
            part.contentType = mimeType != nullptr ? mimeType : "text/plain";
            g_free(mimeType);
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
        if (auto contentID = header(object, "Content-ID")) {
            part.contentID = *contentID;
        }
        if (auto encoding = header(object, "Content-Transfer-Encoding")) {
            part.transferEncoding = trimmedBlanks(*encoding);
        }
        return part;
    }

    // GMime writes the attached message back from what it parsed; the line breaks follow the source.
    std::vector<std::uint8_t> serialised(GMimeObject* message) const {
        GMimeFormatOptions* options = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(options, crlf_ ? GMIME_NEWLINE_FORMAT_DOS
                                                                : GMIME_NEWLINE_FORMAT_UNIX);
        GPtr<GMimeStream> out(g_mime_stream_mem_new());
        g_mime_object_write_to_stream(message, options, out.get());
        g_mime_format_options_free(options);
        return bytesOf(out.get());
    }

    MessagePartReader::Depth depth_;
    bool crlf_;
};

} // namespace

std::optional<std::vector<MessagePart>> MessagePartReader::parse(std::span<const std::uint8_t> raw,
                                                                 Depth depth) {
    GPtr<GMimeMessage> message = parseGMimeMessage(raw);
    if (!message) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    Walker walker(depth, text.find("\r\n") != std::string_view::npos);
    walker.message(message.get(), "");
    return std::move(walker.parts);
}

} // namespace tolvex
