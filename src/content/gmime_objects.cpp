/*
 * Parses raw bytes into a GMime message and extracts the body bytes of its leaf parts.
 * parseGMimeMessage sends the input through BoundedMessage first and gives GMime the bounded text
 * if there is one, or the raw bytes if not; what is noticed on the way goes into the caller's
 * optional notes. Objects created along the way are mostly released through GPtr, while the parser
 * options are freed by hand.
 */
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

} // namespace

GPtr<GMimeMessage> parseGMimeMessage(std::span<const std::uint8_t> raw, GMimeParseNotes* notes) {
    initialiseGMime();
    if (raw.empty()) {
        return nullptr;
    }
    // The parser is handed only what the bounding pass read: it decides where each block ends.
    const BoundedMessage bounded =
        BoundedMessage::bound(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    if (!bounded.readable)
        return nullptr;
    if (notes != nullptr) {
        // Written before GMime runs, so the notes may be filled even when the result is null.
        notes->bodyStart = bounded.bodyStart;
        notes->partsCutAt = bounded.cutAt;
    }
    GPtr<GMimeStream> stream(
        bounded.text
            ? g_mime_stream_mem_new_with_buffer(bounded.text->data(), bounded.text->size())
            : g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(raw.data()), raw.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    // The callback casts its last argument without a null check, so it needs a target even when
    // the caller wants no notes.
    GMimeParseNotes ignored;
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_warning_callback(options, noteWarning, notes != nullptr ? notes : &ignored);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    g_mime_parser_options_free(options);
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
        // The stream belongs to the part and may have been read before: the first reset makes the
        // copy start at the beginning, the second leaves it ready for the next reader.
        g_mime_stream_reset(source);
        if (g_mime_stream_write_to_stream(source, out.get()) < 0) {
            return std::nullopt;
        }
        g_mime_stream_reset(source);
    }
    // The array belongs to the memory stream, so the bytes are copied out before `out` releases
    // it.
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return std::vector<std::uint8_t>(array->data, array->data + array->len);
}

} // namespace tolvex
