#include "content/gmime_objects.h"

#include <mutex>

namespace tolvex {

void initialiseGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GPtr<GMimeMessage> parseGMimeMessage(std::span<const std::uint8_t> raw) {
    initialiseGMime();
    if (raw.empty()) {
        return nullptr;
    }
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(raw.data()), raw.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), nullptr));
}

} // namespace tolvex
