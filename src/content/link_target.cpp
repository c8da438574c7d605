/*
 * Takes an absolute URI apart with uriparser and undoes percent-escapes. parse leaves path and
 * query encoded, and queryItems cuts the query at "&" and "=" before it decodes the pieces, so an
 * escaped "%26" stays inside its value. strictPercentDecode does its own decoding and refuses
 * input that percentDecode has no way to report as bad.
 */
#include "content/link_target.h"

#include "platform/url.h"

#include <unicode/utf8.h>
#include <uriparser/Uri.h>

#include <cctype>

namespace tolvex {
namespace {

// Owns what uriparser allocates, so each return from parse releases it. The text ranges inside
// point into the parsed string, which must outlive this object.
struct ParsedUri {
    UriUriA uri{};
    ~ParsedUri() { uriFreeUriMembersA(&uri); }
};

// A missing component has null pointers and comes out as an empty string, so a caller that must
// tell missing from empty tests the pointer itself, as parse does for the query.
std::string range(const UriTextRangeA& text) {
    if (text.first == nullptr || text.afterLast == nullptr) {
        return {};
    }
    return std::string(text.first, text.afterLast);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<LinkTarget> LinkTarget::parse(std::string_view text) {
    // The parser needs a terminating NUL, which a string_view does not promise.
    const std::string owned(text);
    ParsedUri parsed;
    const char* errorPos = nullptr;
    if (uriParseSingleUriA(&parsed.uri, owned.c_str(), &errorPos) != URI_SUCCESS) {
        return std::nullopt;
    }
    LinkTarget target;
    target.scheme = range(parsed.uri.scheme);
    if (target.scheme.empty()) {
        return std::nullopt;
    }
    for (char& c : target.scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    target.host = range(parsed.uri.hostText);
    const std::size_t pathStart = owned.find(':') + 1;
    std::size_t pathEnd = owned.find_first_of("?#", pathStart);
    if (pathEnd == std::string::npos) {
        pathEnd = owned.size();
    }
    target.path = owned.substr(pathStart, pathEnd - pathStart);
    if (parsed.uri.query.first != nullptr) {
        target.query = range(parsed.uri.query);
    }
    return target;
}

std::vector<std::pair<std::string, std::optional<std::string>>>
LinkTarget::queryItems(std::string_view query) {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    std::size_t start = 0;
    // With "<=" the text after a last "&" still counts: "a=1&" gives "a" with "1", then an empty
    // name without a value. An empty query gives one such item.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.emplace_back(percentDecode(item), std::nullopt);
        } else {
            items.emplace_back(percentDecode(item.substr(0, equals)), percentDecode(item.substr(equals + 1)));
        }
        start = end + 1;
    }
    return items;
}

std::string LinkTarget::percentDecode(std::string_view text) {
    return Url::percentDecode(text);
}

std::optional<std::string> LinkTarget::strictPercentDecode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // Two digits must follow the "%": "%41" passes and becomes 4 * 16 + 1 = 65, "A", while
        // "%4" is refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(result.data());
    const auto length = static_cast<int32_t>(result.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT moves i past one sequence and sets c negative when it is malformed. The check
        // runs on the joined bytes because one character can span escapes: "%C3%A9" passes, "%C3"
        // alone does not.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return std::nullopt;
        }
    }
    return result;
}

} // namespace tolvex
