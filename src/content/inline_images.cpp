#include "content/inline_images.h"

#include "content/message_part_reader.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tolvex {

namespace {

std::string lowercased(const std::string& text) {
    std::string result;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}

std::string withoutEnds(const std::string& text, std::string_view characters) {
    const auto begin = text.find_first_not_of(characters);
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(characters) - begin + 1);
}

bool isASCIIAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The URL's scheme (RFC 3986 syntax), or nothing.
std::optional<std::string> schemeOf(const std::string& url) {
    if (url.empty() || !isASCIIAlpha(url[0])) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') {
            return url.substr(0, i);
        }
        if (!isASCIIAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return std::nullopt;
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

// Fails on a malformed escape or when the decoded bytes are not UTF-8.
std::optional<std::string> percentDecoded(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0) {
            return std::nullopt;
        }
        result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(result.data());
    const auto length = static_cast<int32_t>(result.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            return std::nullopt;
        }
    }
    return result;
}

} // namespace

std::map<std::string, InlineImage> InlineImages::collect(std::span<const std::uint8_t> raw) {
    std::map<std::string, InlineImage> images;
    const auto parts = MessagePartReader::parse(raw, MessagePartReader::Depth::intoAttachedMessages);
    if (!parts) {
        return images;
    }
    for (const auto& part : *parts) {
        if (!part.contentID) {
            continue;
        }
        const std::string key = withoutEnds(*part.contentID, "<> ");
        if (key.empty()) {
            continue;
        }
        const std::string type = lowercased(part.contentType);
        if (type.rfind("image/", 0) != 0 || type.find("svg") != std::string::npos || !part.content) {
            continue;
        }
        images[key] = InlineImage{type, *part.content};
    }
    return images;
}

std::optional<std::string> InlineImages::contentID(const std::string& url) {
    const auto scheme = schemeOf(url);
    if (!scheme || lowercased(*scheme) != "cid") {
        return std::nullopt;
    }
    const std::string rest = url.substr(4);
    return percentDecoded(rest).value_or(rest);
}

} // namespace tolvex
