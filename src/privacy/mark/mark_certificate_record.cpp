// Brand-logo TXT records.
#include "privacy/mark/mark_certificate.h"

#include <algorithm>
#include <map>

#include "platform/ascii_text.h"

namespace tolvex {

namespace {

// The tags of a record; the first occurrence of a tag name wins.
std::map<std::string, std::string> recordTags(std::string_view record) {
    std::map<std::string, std::string> tags;
    std::size_t start = 0;
    // The "<=" lets the loop reach the piece after the last ";"; when the record ends in ";" that
    // piece is empty and is skipped.
    while (start <= record.size()) {
        std::size_t end = record.find(';', start);
        if (end == std::string_view::npos) {
            end = record.size();
        }
        std::string_view piece = record.substr(start, end - start);
        start = end + 1;
        const auto nameStart = piece.find_first_not_of('=');
        if (nameStart == std::string_view::npos) {
            continue;
        }
        piece.remove_prefix(nameStart);
        const auto equals = piece.find('=');
        // Splits at the first "=" alone, so "a=x?k=1" keeps the value "x?k=1". A bare "a=" is not
        // stored, so a later "a" tag can still count.
        if (equals == std::string_view::npos || equals + 1 == piece.size()) {
            continue; // only one part
        }
        tags.emplace(lowercasedASCII(trimmedASCII(piece.substr(0, equals), " \t")),
                     std::string(trimmedASCII(piece.substr(equals + 1), " \t")));
    }
    return tags;
}

} // namespace

std::optional<Url> MarkCertificate::parseRecord(std::string_view record) {
    const auto tags = recordTags(record);
    const auto version = tags.find("v");
    // The version tag may stand anywhere in the record and in any letter case.
    if (version == tags.end() || lowercasedASCII(version->second) != "bimi1") {
        return std::nullopt;
    }
    const auto address = tags.find("a");
    if (address == tags.end()) {
        return std::nullopt;
    }
    auto url = Url::parse(address->second);
    if (!url || url->scheme() != "https") {
        return std::nullopt;
    }
    const auto host = url->host();
    // A single-label host such as localhost is refused, as is an address that has no host.
    if (!host || host->find('.') == std::string::npos) {
        return std::nullopt;
    }
    return url;
}

} // namespace tolvex
