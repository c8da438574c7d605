/*
 * Turns the raw bytes of a message into a flat list of parts. GMime parses the tree, then a walker
 * goes through it depth first, gives each listed part its section number, describes its headers
 * and asks the filter before reading any content. File names take an extra step: the raw header is
 * corrected and parsed a second time where the first parse would lose or misplace text. Bytes past
 * the nesting limit or the part limit are appended last, because their section number needs the
 * top-level count that the walk leaves behind.
 */
#include "content/message_part_reader.h"

#include "content/encoded_words.h"
#include "content/gmime_objects.h"
#include "content/text_decoder.h"
#include "platform/ascii_text.h"
#include "platform/utf8_repair.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tolvex {

namespace {

// Spaces, tabs and line breaks.
constexpr std::string_view kBlanks = " \t\r\n";

// The result is a view into the caller's characters and is valid only as long as they are.
std::string_view trimmedBlanks(std::string_view text) {
    return trimmedASCII(text, kBlanks);
}

// A token of a media type: printable ASCII without blanks and without the MIME specials.
bool isToken(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Rejects control characters, the space, DEL and every byte of a non-ASCII character. As
        // "/" is among the specials, "a/b/c" fails on its second half "b/c".
        if (byte <= 0x20 || byte >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// The pointer belongs to the header, so callers copy or unfold it and never free it.
const char* rawValue(GMimeObject* object, const char* name) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(object);
    GMimeHeader* header = headers != nullptr ? g_mime_header_list_get_header(headers, name) : nullptr;
    return header != nullptr ? g_mime_header_get_raw_value(header) : nullptr;
}

// The header's value as it stands in the message, unfolded; none without the header.
std::optional<std::string> rawHeader(GMimeObject* object, const char* name) {
    const char* raw = rawValue(object, name);
    if (raw == nullptr) {
        return std::nullopt;
    }
    // Unfolding allocates a new string, which is copied before it is freed. A header that is
    // present but blank gives an empty string, not an absent value.
    char* unfolded = g_mime_utils_header_unfold(raw);
    std::string value(unfolded != nullptr ? unfolded : "");
    g_free(unfolded);
    return std::string(trimmedBlanks(value));
}

std::optional<std::string> decodedHeader(GMimeObject* object, const char* name) {
    const char* value = g_mime_object_get_header(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// Whether a percent escape at `at` encodes a NUL.
bool escapesNul(std::string_view text, std::size_t at) {
    // The bound lets an escape match that ends exactly at the end of the text: for "%00" alone, 0
    // + 2 < 3 holds.
    return at + 2 < text.size() && text[at] == '%' && text[at + 1] == '0' && text[at + 2] == '0';
}

// An RFC 2231 value with each escaped NUL replaced by an escaped "_": decoded by GMime, a NUL would end
// the name there and hide what follows it (".exe" among it) from every check. Other control characters
// reach the file-name cleaning, which drops them.
std::optional<std::string> withoutEscapedNuls(std::string_view raw) {
    // Percent escapes have a meaning only in extended values, which are written with "*="; in a
    // plain value "%00" is ordinary text and stays.
    if (raw.find("*=") == std::string_view::npos)
        return std::nullopt;
    std::string cleaned;
    bool changed = false;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (escapesNul(raw, at)) {
            cleaned += "%5F";
            // Together with the loop's own step this passes over the three characters of the
            // escape. "filename*=UTF-8''a%00.exe" becomes "filename*=UTF-8''a%5F.exe", which
            // decodes to "a_.exe".
            at += 2;
            changed = true;
        } else {
            cleaned += raw[at];
        }
    }
    // An absent result tells the caller that nothing changed and that this check asks for no
    // second parse.
    return changed ? std::optional<std::string>(std::move(cleaned)) : std::nullopt;
}

// The value with the RFC 2231 pieces of parameter `name` (`name*0*=`, `name*1=`, ...) put in the order
// of their numbers, which the parser otherwise joins as they come; none when they are in order already.
std::optional<std::string> withPiecesInOrder(std::string_view value, std::string_view name) {
    // The value is first cut at the semicolons outside quotes. The pieces are views into the
    // value, so it must stay unchanged until the new string is built.
    std::vector<std::string_view> pieces;
    std::size_t begin = 0;
    bool quoted = false;
    // Runs one position past the end so that the last piece, which has no semicolon after it, is
    // taken as well.
    for (std::size_t at = 0; at <= value.size(); ++at) {
        // Skips the escaped character, so that \" inside a quoted name does not count as its
        // closing quote.
        if (at < value.size() && value[at] == '\\' && quoted) {
            ++at;
        } else if (at < value.size() && value[at] == '"') {
            quoted = !quoted;
        } else if (at == value.size() || (value[at] == ';' && !quoted)) {
            pieces.push_back(value.substr(begin, at - begin));
            begin = at + 1;
        }
    }
    // The number of each piece of the parameter, in the order written.
    std::vector<std::pair<unsigned long, std::string_view>> numbered;
    std::vector<std::string_view> others;
    for (const std::string_view piece : pieces) {
        const std::string_view trimmed = trimmedBlanks(piece);
        // Compares the name and the "*" without letter case, so "FileName*1=" matches too. The
        // name passed in must be in lower case already.
        const std::string lower =
            lowercasedASCII(trimmed.substr(0, std::min(trimmed.size(), name.size() + 1)));
        std::size_t digitsEnd = name.size() + 1;
        while (digitsEnd < trimmed.size() && trimmed[digitsEnd] >= '0' && trimmed[digitsEnd] <= '9')
            ++digitsEnd;
        // At least one digit is required, which leaves "filename*=" among the other pieces. At
        // most six are accepted, so that stoul cannot overflow and throw.
        if (lower == std::string(name) + "*" && digitsEnd > name.size() + 1 &&
            digitsEnd - name.size() - 1 <= 6) {
            numbered.emplace_back(
                std::stoul(std::string(trimmed.substr(name.size() + 1, digitsEnd - name.size() - 1))),
                trimmed);
        } else {
            others.push_back(piece);
        }
    }
    // Equal numbers count as being in order, and a single piece has nothing to be sorted against.
    if (numbered.size() < 2 || std::is_sorted(numbered.begin(), numbered.end(),
                                              [](const auto& a, const auto& b) { return a.first < b.first; }))
        return std::nullopt;
    // Stable, so pieces with the same number keep the order in which they were written.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string ordered;
    // The other pieces come first because the disposition token or media type has to lead the
    // value. "attachment; filename*1=b; filename*0=a" becomes "attachment; filename*0=a;
    // filename*1=b".
    for (const std::string_view other : others) {
        ordered.append(ordered.empty() ? "" : ";").append(other);
    }
    for (const auto& piece : numbered) {
        ordered.append("; ").append(piece.second);
    }
    return ordered;
}

// The parameter as GMime decoded it (RFC 2231 and encoded words); the header is parsed again when it
// holds encoded words (made UTF-8 ones), RFC 2231 pieces out of order or an escaped NUL.
std::optional<std::string> parameter(GMimeObject* object, const char* header, const char* name,
                                     bool disposition) {
    const char* raw = rawValue(object, header);
    const char* value = disposition ? g_mime_object_get_content_disposition_parameter(object, name)
                                    : g_mime_object_get_content_type_parameter(object, name);
    std::optional<std::string> result;
    std::optional<std::string> reparsed;
    if (raw != nullptr) {
        // Owns the unfolded text until the end of this block; the views taken from it may not
        // leave the block, while the reparsed value is a string of its own.
        std::unique_ptr<char, decltype(&g_free)> unfolded(g_mime_utils_header_unfold(raw), &g_free);
        const std::string_view written = unfolded ? unfolded.get() : "";
        const std::optional<std::string> ordered = withPiecesInOrder(written, name);
        // Works on the reordered text where there is one, so a cleaned value contains both
        // changes. That is why the choice below prefers cleaned, then ordered, then the written
        // text.
        const std::optional<std::string> cleaned = withoutEscapedNuls(ordered ? *ordered : written);
        if (ordered || cleaned || written.find("=?") != std::string_view::npos)
            reparsed = EncodedWords::inUTF8(cleaned ? *cleaned : ordered ? *ordered : std::string(written));
    }
    if (reparsed) {
        if (disposition) {
            // The parameter's text belongs to the parsed object, which is released at the end of
            // this branch, so it is copied into the result before that.
            GPtr<GMimeContentDisposition> parsed(
                g_mime_content_disposition_parse(nullptr, reparsed->c_str()));
            value = parsed ? g_mime_content_disposition_get_parameter(parsed.get(), name) : nullptr;
            if (value != nullptr) {
                result = value;
            }
        } else {
            GPtr<GMimeContentType> parsed(g_mime_content_type_parse(nullptr, reparsed->c_str()));
            value = parsed ? g_mime_content_type_get_parameter(parsed.get(), name) : nullptr;
            if (value != nullptr) {
                result = value;
            }
        }
    } else if (value != nullptr) {
        result = value;
    }
    // GMime hands over undeclared 8-bit text as it stands.
    if (result && !isValidUtf8(*result)) {
        result = TextDecoder::decode(*result, "");
    }
    return result;
}

// The charset parameter of the written Content-Type, quotes removed; for a type GMime did not parse.
std::optional<std::string> writtenCharset(std::string_view contentType) {
    // Starts at the first semicolon and thereby skips the media type itself.
    std::size_t at = contentType.find(';');
    while (at != std::string_view::npos) {
        const std::size_t next = contentType.find(';', at + 1);
        // For foo; charset="koi8-r" the piece is everything after the semicolon; the key before
        // "=" trims to charset, and the value loses its quotes and becomes koi8-r.
        const std::string_view piece = contentType.substr(
            at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
        const std::size_t equals = piece.find('=');
        if (equals != std::string_view::npos &&
            lowercasedASCII(trimmedBlanks(piece.substr(0, equals))) == "charset") {
            std::string_view value = trimmedBlanks(piece.substr(equals + 1));
            // The length test keeps a lone quote character from counting as both the opening and
            // the closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = trimmedBlanks(value.substr(1, value.size() - 2));
            }
            return std::string(value);
        }
        at = next;
    }
    return std::nullopt;
}

// Walks one message and gathers its parts in document order. The methods call one another: a
// message hands its body to the multipart loop or to the single-object step, and that step goes
// back to either for containers and attached messages. Parts and the top-level count build up in
// the instance, so every parse needs a new one.
class Walker {
public:
    Walker(MessagePartReader::Depth depth, bool crlf, const MessagePartReader::ContentFilter& wantsContent)
        : depth_(depth), crlf_(crlf), wantsContent_(wantsContent) {}

    // An empty section marks the outermost message. Its parts are numbered "1", "2" and so on;
    // those of a multipart message attached as section "2" become "2.1" and "2.2", and a single
    // body there becomes "2.1".
    void message(GMimeMessage* message, const std::string& section, bool insideAttached) {
        GMimeObject* body = g_mime_message_get_mime_part(message);
        if (body == nullptr) {
            return;
        }
        if (GMIME_IS_MULTIPART(body)) {
            // The count is taken for the outermost message alone, so that attached messages do not
            // change the number given to appended leftovers.
            if (section.empty()) {
                topLevelCount_ = g_mime_multipart_get_count(GMIME_MULTIPART(body));
            }
            children(GMIME_MULTIPART(body), section, insideAttached);
        } else {
            if (section.empty()) {
                topLevelCount_ = 1;
            }
            object(body, section.empty() ? "1" : section + ".1", nullptr, insideAttached);
        }
    }

    std::vector<MessagePart> parts;

    int topLevelCount() const { return topLevelCount_; }

private:
    // Sections count from 1 while GMime's index counts from 0. The multipart is passed on as the
    // parent because a digest changes the default type of its direct children.
    void children(GMimeMultipart* multipart, const std::string& section, bool insideAttached) {
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i) {
            const std::string number = std::to_string(i + 1);
            object(g_mime_multipart_get_part(multipart, i), section.empty() ? number : section + "." + number,
                   multipart, insideAttached);
        }
    }

    void object(GMimeObject* object, const std::string& section, GMimeMultipart* parent,
                bool insideAttached) {
        if (GMIME_IS_MULTIPART(object)) {
            // A container adds no part of its own; its section lives on as the prefix of its
            // children's sections.
            children(GMIME_MULTIPART(object), section, insideAttached);
            return;
        }
        MessagePart part = describe(object, section, parent);
        // An empty filter tests false and means that everything is wanted; calling it would throw.
        // The filter sees the headers and the section, but no content yet.
        const bool wanted = !wantsContent_ || wantsContent_(part);
        if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            const bool deep = depth_ == MessagePartReader::Depth::intoAttachedMessages;
            // The content of a message attached to an attached one is left absent, since the outer
            // one's bytes include it.
            if (inner != nullptr && wanted && !insideAttached) {
                part.content = serialised(GMIME_OBJECT(inner));
            }
            // Added before the descent, so that an attached message stands ahead of its own parts
            // in the list.
            parts.push_back(std::move(part));
            // The descent does not depend on the filter: refusing the attached message leaves out
            // its bytes, while its parts are still listed and offered to the filter one by one.
            if (inner != nullptr && deep) {
                message(inner, section, true);
            }
            return;
        }
        if (GMIME_IS_PART(object) && wanted) {
            part.content = decodedLeafContent(GMIME_PART(object));
        }
        parts.push_back(std::move(part));
    }

    static MessagePart describe(GMimeObject* object, const std::string& section, GMimeMultipart* parent) {
        MessagePart part;
        part.section = section;
        // Only the direct parent counts: inside a multipart/digest a part without a Content-Type
        // is a message, elsewhere it is plain text.
        const bool inDigest = parent != nullptr && g_mime_content_type_is_type(
                                                       g_mime_object_get_content_type(GMIME_OBJECT(parent)),
                                                       "multipart", "digest");
        const std::optional<std::string> written = rawHeader(object, "Content-Type");
        part.contentType = MessagePartReader::contentTypeOf(
            written ? std::optional<std::string_view>(*written) : std::nullopt,
            inDigest ? "message/rfc822" : "text/plain");
        if (const char* charset = g_mime_object_get_content_type_parameter(object, "charset")) {
            part.charset = charset;
        } else {
            // Reads the type stored above, so it has to come after that assignment. The parameters
            // survive there even when an invalid media type was replaced by text/plain.
            part.charset = writtenCharset(part.contentType);
        }
        if (const char* disposition = g_mime_object_get_disposition(object)) {
            part.disposition = disposition;
        }
        part.filename = parameter(object, "Content-Disposition", "filename", true);
        // The name parameter of the content type is asked for only when the disposition gives no
        // file name.
        if (!part.filename) {
            part.filename = parameter(object, "Content-Type", "name", false);
        }
        if (auto contentID = decodedHeader(object, "Content-ID")) {
            part.contentID = *contentID;
        }
        if (auto encoding = decodedHeader(object, "Content-Transfer-Encoding")) {
            part.transferEncoding = trimmedBlanks(*encoding);
        }
        return part;
    }

    // GMime writes the attached message back from what it parsed; the line breaks follow the source.
    std::vector<std::uint8_t> serialised(GMimeObject* message) const {
        // The format options are created for this one write and have to be freed by hand after it;
        // the stream is released by its holder.
        GMimeFormatOptions* options = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(options, crlf_ ? GMIME_NEWLINE_FORMAT_DOS
                                                                : GMIME_NEWLINE_FORMAT_UNIX);
        GPtr<GMimeStream> out(g_mime_stream_mem_new());
        g_mime_object_write_to_stream(message, options, out.get());
        g_mime_format_options_free(options);
        // The array belongs to the memory stream, so its bytes are copied out while the stream is
        // still alive.
        GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
        return std::vector<std::uint8_t>(array->data, array->data + array->len);
    }

    MessagePartReader::Depth depth_;
    bool crlf_;
    int topLevelCount_ = 0;
    // A reference, not a copy: the filter has to outlive the walker, as the parameter of parse
    // does.
    const MessagePartReader::ContentFilter& wantsContent_;
};

} // namespace

std::string MessagePartReader::contentTypeOf(std::optional<std::string_view> written,
                                             std::string_view fallback) {
    if (!written) {
        return std::string(fallback);
    }
    const std::string_view value = trimmedBlanks(*written);
    const std::size_t semicolon = value.find(';');
    // Without a semicolon the position is npos and the whole value is taken as the media type.
    const std::string_view media = trimmedBlanks(value.substr(0, semicolon));
    const std::size_t slash = media.find('/');
    if (slash != std::string_view::npos && isToken(media.substr(0, slash)) &&
        isToken(media.substr(slash + 1))) {
        return std::string(value);
    }
    std::string type = "text/plain";
    if (semicolon != std::string_view::npos) {
        // The parameters are taken over from the semicolon on: "text; charset=utf-8" has no slash
        // and becomes "text/plain; charset=utf-8".
        type += value.substr(semicolon);
    }
    return type;
}

std::optional<std::vector<MessagePart>>
MessagePartReader::parse(std::span<const std::uint8_t> raw, Depth depth, const ContentFilter& wantsContent) {
    GMimeParseNotes notes;
    GPtr<GMimeMessage> message = parseGMimeMessage(raw, &notes);
    if (!message) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    // One CRLF anywhere in the source is enough for attached messages to be written back with CRLF
    // line breaks.
    Walker walker(depth, text.find("\r\n") != std::string_view::npos, wantsContent);
    walker.message(message.get(), "", false);
    if (notes.nestingOverflow) {
        // What lies past the limit is not lost: the body as it stands follows as one more text part.
        MessagePart rest;
        rest.contentType = "text/plain";
        // The next free top-level number: after three top-level parts the rest becomes section
        // "4".
        rest.section = std::to_string(walker.topLevelCount() + 1);
        // The filter is asked before the bytes are copied, so an unwanted rest is listed without
        // content.
        if (!wantsContent || wantsContent(rest)) {
            rest.content.emplace(raw.begin() + static_cast<std::ptrdiff_t>(notes.bodyStart), raw.end());
        }
        walker.parts.push_back(std::move(rest));
    }
    // At most one rest is appended; a second one would repeat both its section number and its
    // bytes.
    if (notes.partsCutAt && !notes.nestingOverflow) {
        // The parts past the part limit are kept as they stand, as one more text part (the body past
        // the nesting limit holds them already).
        MessagePart rest;
        rest.contentType = "text/plain";
        rest.section = std::to_string(walker.topLevelCount() + 1);
        if (!wantsContent || wantsContent(rest)) {
            rest.content.emplace(raw.begin() + static_cast<std::ptrdiff_t>(*notes.partsCutAt), raw.end());
        }
        walker.parts.push_back(std::move(rest));
    }
    // The list is a member of the walker, not a local variable, so without the explicit move it
    // would be copied with all its content.
    return std::move(walker.parts);
}

} // namespace tolvex
