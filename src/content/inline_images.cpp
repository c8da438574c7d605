/*
 * Collects the images a message carries under a Content-ID and resolves the "cid:" URLs that name
 * them. collect builds a map keyed by the ID without its angle brackets, and contentID turns a URL
 * into the text to look up there. The case of the ID is kept on both sides, so a lookup is
 * case-sensitive.
 */
#include "content/inline_images.h"

#include "content/link_target.h"
#include "content/message_part_reader.h"
#include "platform/ascii_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tolvex {

namespace {

std::string lowercased(const std::string& text) {
    std::string result;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
    return result;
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
        // The first character that no scheme may hold ends the search: "images/a:b" stops at "/"
        // and has no scheme.
        if (!isASCIIAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::map<std::string, InlineImage> InlineImages::collect(std::span<const std::uint8_t> raw) {
    std::map<std::string, InlineImage> images;
    const auto isImage = [](const MessagePart& part) {
        return part.contentID && lowercased(part.contentType).rfind("image/", 0) == 0;
    };
    const auto parts = MessagePartReader::parse(raw, MessagePartReader::Depth::intoAttachedMessages, isImage);
    if (!parts) {
        return images;
    }
    for (const auto& part : *parts) {
        if (!part.contentID) {
            continue;
        }
        const std::string key(trimmedASCII(*part.contentID, "<> "));
        if (key.empty()) {
            continue;
        }
        const std::string type = lowercased(part.contentType);
        if (type.rfind("image/", 0) != 0 || type.find("svg") != std::string::npos || !part.content) {
            continue;
        }
        // A later part with the same ID replaces an earlier one.
        images[key] = InlineImage{type, *part.content};
    }
    return images;
}

std::optional<std::string> InlineImages::contentID(const std::string& url) {
    const auto scheme = schemeOf(url);
    if (!scheme || lowercased(*scheme) != "cid") {
        return std::nullopt;
    }
    // The scheme is known to be "cid" in some mix of cases, so 4 skips it and the colon:
    // "cid:logo%2B1" gives "logo+1". A text that does not decode is used as it stands.
    const std::string rest = url.substr(4);
    return LinkTarget::strictPercentDecode(rest).value_or(rest);
}

} // namespace tolvex
