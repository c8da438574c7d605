#include "content/gmime_objects.h"

#include "content/bounded_message.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>

namespace tolvex {

void initialiseGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

namespace {

void noteWarning(gint64, GMimeParserWarning warning, const gchar*, gpointer notes) {
    if (warning == GMIME_CRIT_NESTING_OVERFLOW) {
        static_cast<GMimeParseNotes*>(notes)->nestingOverflow = true;
    }
}

bool isFieldNameCharacter(char c) {
    return c > ' ' && c < 0x7f && c != ':';
}

// Whether `line` starts a header field: a name of printable characters, blanks at most, then a colon.
bool isFieldLine(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && isFieldNameCharacter(line[at]))
        ++at;
    if (at == 0)
        return false;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return at < line.size() && line[at] == ':';
}

// Where the header block should end when a line that is no header field (nor its continuation) comes
// before the blank line: GMime would skip every such line up to the blank one, or take the whole
// message for headers. A message whose first line is no header field is left as it is.
std::optional<std::size_t> headerBlockEndBeforeBody(std::string_view text) {
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        std::string_view line =
            text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            return std::nullopt;
        const bool continuation = !first && (line.front() == ' ' || line.front() == '\t');
        if (!continuation && !isFieldLine(line))
            return first ? std::nullopt : std::optional<std::size_t>(at);
        first = false;
        if (end == std::string_view::npos)
            return std::nullopt;
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace

GPtr<GMimeMessage> parseGMimeMessage(std::span<const std::uint8_t> raw, GMimeParseNotes* notes) {
    initialiseGMime();
    if (raw.empty()) {
        return nullptr;
    }
    std::string_view text(reinterpret_cast<const char*>(raw.data()), raw.size());
    // Parts, fields and addresses past their bounds are not given to GMime.
    const std::optional<BoundedMessage> bounded = BoundedMessage::bound(text);
    if (bounded) {
        text = bounded->text;
        if (notes != nullptr)
            notes->partsCutAt = bounded->cutAt;
    }
    GPtr<GMimeStream> stream;
    const std::optional<std::size_t> bodyStart = headerBlockEndBeforeBody(text);
    if (bodyStart) {
        // The blank line the message lacks, put where its body begins (the stream copies the bytes).
        const bool crlf = *bodyStart >= 2 && text.substr(*bodyStart - 2, 2) == "\r\n";
        std::string ended;
        ended.reserve(text.size() + 2);
        ended.append(text.substr(0, *bodyStart)).append(crlf ? "\r\n" : "\n").append(text.substr(*bodyStart));
        stream.reset(g_mime_stream_mem_new_with_buffer(ended.data(), ended.size()));
    } else {
        stream.reset(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    }
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GMimeParseNotes ignored;
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_warning_callback(options, noteWarning, notes != nullptr ? notes : &ignored);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    g_mime_parser_options_free(options);
    if (notes != nullptr) {
        const gint64 end = g_mime_parser_get_headers_end(parser.get());
        notes->headersEnd = end > 0 ? std::min(static_cast<std::size_t>(end), raw.size()) : 0;
        if (bodyStart)
            notes->headersEnd = std::min(notes->headersEnd, *bodyStart);
        if (bounded) {
            // Fields left out moved the end; in the raw bytes it is the first blank line.
            const std::string_view whole(reinterpret_cast<const char*>(raw.data()), raw.size());
            const std::size_t lf = whole.find("\n\n");
            const std::size_t crlf = whole.find("\n\r\n");
            const std::size_t blank = std::min(lf, crlf);
            notes->headersEnd = blank == std::string_view::npos ? raw.size() : blank + 1;
        }
    }
    return message;
}

std::optional<std::vector<std::uint8_t>> decodedLeafContent(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (wrapper == nullptr) {
        return std::nullopt;
    }
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(wrapper);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
        if (g_mime_data_wrapper_write_to_stream(wrapper, out.get()) < 0) {
            return std::nullopt;
        }
    } else {
        // Every other encoding (uuencode included) is taken as it stands.
        GMimeStream* source = g_mime_data_wrapper_get_stream(wrapper);
        if (source == nullptr) {
            return std::nullopt;
        }
        g_mime_stream_reset(source);
        if (g_mime_stream_write_to_stream(source, out.get()) < 0) {
            return std::nullopt;
        }
        g_mime_stream_reset(source);
    }
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return std::vector<std::uint8_t>(array->data, array->data + array->len);
}

} // namespace tolvex
