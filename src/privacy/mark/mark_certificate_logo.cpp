// The SVG logo inside a mark certificate: finding the data address, inflating it, and the safety tests.
#include "privacy/mark/mark_certificate.h"

#include "platform/ascii_text.h"
#include "platform/utf8_repair.h"

// Must come before pcre2.h is included: it makes the plain pcre2_ names stand for the 8-bit
// functions, which take the text as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pcre2.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace tolvex {

namespace {

// Stops short of ";base64", so other parameters may stand between the two; extractLogo tests the
// encoding on the part before the comma.
constexpr std::string_view dataPrefix = "data:image/svg+xml";

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};

// The text as UTF-8: the bytes themselves when valid, otherwise read as ISO 8859-1.
std::string decodedText(std::span<const std::uint8_t> bytes) {
    if (isValidUtf8(bytes)) {
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // An ISO 8859-1 byte is its own code point, so a high byte becomes two UTF-8 bytes: 0xE9 gives
    // 0xC3 0xA9. Hence the reserve of twice the input.
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

// Lower-case prefixes, so the text has to be folded first. An entry without a closing delimiter
// covers longer names too: "<animate" also finds "<animatetransform".
constexpr std::array<std::string_view, 18> forbiddenSubstrings = {
    "<script",  "<foreignobject", "<image",   "<iframe", "<!entity", "javascript:",
    "<animate", "<set",           "<audio",   "<video",  "<a ",      "<a>",
    "@import",  "<use",           "<feimage", "<link",   "<object",  "<embed",
};

bool isSkippedSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Every attribute-like occurrence of `name` must take a value that starts with "#".
bool referencesStayInside(std::string_view text, std::string_view name) {
    std::size_t at = text.find(name);
    while (at != std::string_view::npos) {
        std::size_t i = at + name.size();
        while (i < text.size() && isSkippedSpace(text[i])) {
            ++i;
        }
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == '\'')) {
                ++i;
            }
            // Blanks and quotes are skipped together, so href="#a" and href = '#a' both pass. An
            // empty value as in href=""> fails on the ">", and so does text that ends here.
            if (i >= text.size() || text[i] != '#') {
                return false;
            }
        }
        at = text.find(name, at + name.size());
    }
    return true;
}

// Looks for "url(" anywhere, in style elements as well as attributes. url(#g) and url('#g') pass;
// a newline before the "#" is not skipped, so that spelling is refused.
bool cssReferencesStayInside(std::string_view text) {
    static constexpr std::string_view opener = "url(";
    std::size_t at = text.find(opener);
    while (at != std::string_view::npos) {
        std::size_t i = at + opener.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '"' || text[i] == '\'')) {
            ++i;
        }
        if (i >= text.size() || text[i] != '#') {
            return false;
        }
        at = text.find(opener, i);
    }
    return true;
}

// Needs folded text, since the pattern has lower-case letters. " onload =" counts as a handler, "
// on=" does not. The compiled pattern is shared by later calls, but a match writes to its match
// data, so that is created per call.
bool hasEventHandler(std::string_view text) {
    static const std::unique_ptr<pcre2_code, CodeFree> pattern = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        return std::unique_ptr<pcre2_code, CodeFree>(
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(\son[a-z]+\s*=)"), PCRE2_ZERO_TERMINATED, 0, &error,
                          &offset, nullptr));
    }();
    if (!pattern) {
        return true; // cannot test: refuse
    }
    std::unique_ptr<pcre2_match_data, MatchDataFree> match(
        pcre2_match_data_create_from_pattern(pattern.get(), nullptr));
    if (!match) {
        return true;
    }
    const int found = pcre2_match(pattern.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                  match.get(), nullptr);
    // An error such as an exceeded match limit is a different negative code, so it counts as a
    // handler and the logo is refused.
    return found != PCRE2_ERROR_NOMATCH;
}

// Tests 3 to 7 on one lower-cased text.
bool passesTextTests(std::string_view text) {
    // Without this test, empty text would pass for lack of anything forbidden. It also applies to
    // the raw text, so a prefixed root such as <s:svg> is refused although its view says <svg.
    if (text.find("<svg") == std::string_view::npos) {
        return false;
    }
    for (const std::string_view forbidden : forbiddenSubstrings) {
        if (text.find(forbidden) != std::string_view::npos) {
            return false;
        }
    }
    return referencesStayInside(text, "href") && referencesStayInside(text, "src") &&
           cssReferencesStayInside(text) && !hasEventHandler(text);
}

std::string nodeText(const xmlChar* text) {
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// The document as the renderer will see it: elements and attributes by local name (namespace prefixes
// gone) and values with character references decoded, written out as markup again. Namespace-prefixed
// elements and encoded values thus meet the same tests as plain ones. None when the text is not
// well-formed XML. No network, no external DTD, no entity substitution.
std::optional<std::string> parsedView(const std::string& text) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    // UTF-8 is stated because decodedText has already converted the bytes, whatever the XML
    // declaration says. No recovery option is set, so malformed input gives no document.
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (!document) {
        return std::nullopt;
    }
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) {
        return std::nullopt;
    }
    std::string view;
    // Starting at the root leaves out the prolog and the DOCTYPE; the tests on the raw text cover
    // those.
    const xmlNode* node = root;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            // The space after the name lets "<a " match an element written as <a/> or with a
            // newline after its name.
            view.append(" <").append(nodeText(node->name)).append(" ");
            for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
                // The returned string belongs to this loop and is freed below; it can be null,
                // which nodeText turns into empty text. With references decoded,
                // "java&#115;cript:" shows up as "javascript:".
                xmlChar* value = xmlNodeListGetString(document.get(), attribute->children, 1);
                view.append(" ")
                    .append(nodeText(attribute->name))
                    .append("=\"")
                    .append(nodeText(value))
                    .append("\"");
                xmlFree(value);
            }
            view.append("> ");
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            // Not escaped again, so text that merely displays &lt;script is refused too.
            view.append(nodeText(node->content));
        } else if (node->type == XML_PI_NODE) {
            view.append(" <?")
                .append(nodeText(node->name))
                .append(" ")
                .append(nodeText(node->content))
                .append("?> ");
        }
        // depth-first without recursion
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        // From a last sibling, climbs to the nearest ancestor that has a next one. Stopping at the
        // root keeps the walk away from whatever follows the root element.
        while (node && node != root && !node->next) {
            node = node->parent;
        }
        node = (node && node != root) ? node->next : nullptr;
    }
    return view;
}

} // namespace

// Searches the DER bytes for the address instead of decoding the extension, then takes the length
// from the string header in front of it. The first occurrence decides; later ones are not tried.
std::optional<MarkCertificate::Bytes>
MarkCertificate::extractLogo(std::span<const std::uint8_t> certificate) {
    // 1. the data address
    const std::string_view bytes(reinterpret_cast<const char*>(certificate.data()), certificate.size());
    const std::size_t p = bytes.find(dataPrefix);
    // The longest header read below has four bytes; with a smaller p, p - 4 would wrap around.
    if (p == std::string_view::npos || p < 4) {
        return std::nullopt;
    }
    // 2. the DER header of the IA5String just before it
    std::size_t length = 0;
    // The tag 0x16 is followed by 0x82 and two length bytes, high byte first, by 0x81 and one, or
    // by a single byte below 0x80. For example, 0x16 0x82 0x12 0x34 gives 4660.
    if (certificate[p - 4] == 0x16 && certificate[p - 3] == 0x82) {
        length = (static_cast<std::size_t>(certificate[p - 2]) << 8) | certificate[p - 1];
    } else if (certificate[p - 3] == 0x16 && certificate[p - 2] == 0x81) {
        length = certificate[p - 1];
    } else if (certificate[p - 2] == 0x16 && certificate[p - 1] < 0x80) {
        length = certificate[p - 1];
    } else {
        return std::nullopt;
    }
    // 3. inside the certificate
    if (length <= dataPrefix.size() || p + length > certificate.size()) {
        return std::nullopt;
    }
    const std::string_view address = bytes.substr(p, length);
    // 4. base64 encoded
    const std::size_t comma = address.find(',');
    if (comma == std::string_view::npos || !address.substr(0, comma).ends_with(";base64")) {
        return std::nullopt;
    }
    // 5. strict base64
    auto logo = decodeBase64(address.substr(comma + 1), false);
    if (!logo) {
        return std::nullopt;
    }
    // 6. gzip
    if (logo->size() >= 2 && (*logo)[0] == 0x1f && (*logo)[1] == 0x8b) {
        logo = gunzip(*logo, maxLogoSize);
        if (!logo) {
            return std::nullopt;
        }
    }
    // 7. size
    if (logo->empty() || logo->size() > maxLogoSize) {
        return std::nullopt;
    }
    return logo;
}

std::optional<MarkCertificate::Bytes> MarkCertificate::gunzip(std::span<const std::uint8_t> data,
                                                              std::size_t limit) {
    // 1. header
    if (data.size() < 19 || data[2] != 8) {
        return std::nullopt;
    }
    // 2, 3. optional fields
    const std::uint8_t flags = data[3];
    std::size_t start = 10;
    // The extra field's length is little-endian: 0x06 0x00 at bytes 10 and 11 gives start 18. A
    // length past the end is caught by the bounds checks below.
    if (flags & 0x04) {
        start = 12 + (static_cast<std::size_t>(data[10]) | (static_cast<std::size_t>(data[11]) << 8));
    }
    // File name, then comment: the loop has to follow their order in the header. Each ends with a
    // zero byte.
    for (const std::uint8_t field : {std::uint8_t{0x08}, std::uint8_t{0x10}}) {
        if (flags & field) {
            while (start < data.size() && data[start] != 0) {
                ++start;
            }
            if (start >= data.size()) {
                return std::nullopt;
            }
            ++start;
        }
    }
    if (flags & 0x02) {
        start += 2;
    }
    // 4. raw DEFLATE up to the trailer; stop as soon as the output passes the limit
    if (start >= data.size() - 8) {
        return std::nullopt;
    }
    z_stream stream{};
    // Negative window bits select raw DEFLATE, because the gzip header has already been stepped
    // over by hand.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> deflated = data.subspan(start, data.size() - 8 - start);
    stream.next_in = const_cast<Bytef*>(deflated.data());
    stream.avail_in = static_cast<uInt>(deflated.size());
    Bytes out;
    std::array<std::uint8_t, 16384> chunk{};
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = chunk.data();
        stream.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        const std::size_t produced = chunk.size() - stream.avail_out;
        // Tested before the chunk is added, so out stays within the limit. With 256000, fifteen
        // full chunks make 245760 bytes; a sixteenth full one would make 262144 and is refused.
        if (out.size() + produced > limit) {
            status = Z_MEM_ERROR;
            break;
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(produced));
        if (status == Z_OK && produced == 0 && stream.avail_in == 0) {
            status = Z_BUF_ERROR; // input ended before the stream did
        }
    }
    // Both breaks lead here too, so the zlib state is released before the status is judged.
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

bool MarkCertificate::isSafeLogo(std::span<const std::uint8_t> svg) {
    // 1. size
    if (svg.size() > maxLogoSize) {
        return false;
    }
    // 2. text, lower-cased; every test below is about ASCII, so ASCII folding is enough
    const std::string text = decodedText(svg);
    // The raw pass sees what the parsed view drops, such as comments and entity declarations. The
    // parser gets the unfolded text because XML names are case-sensitive: folding first would make
    // <G></g> well-formed.
    if (!passesTextTests(lowercasedASCII(text))) {
        return false;
    }
    // The same tests once more on the parsed document, which also must be well-formed XML.
    const auto view = parsedView(text);
    return view && passesTextTests(lowercasedASCII(*view));
}

} // namespace tolvex
