/*
 * Cuts UTF-8 text into grapheme clusters, and trims or tests text by Unicode properties. split has
 * a quick path for ASCII, uses ICU's root-locale character iterator for other text, and falls back
 * to code points when ICU reports a failure. splitTrimmed works on the clusters split returns,
 * whereas trimmingSpaces walks code points from both ends and returns a view into the caller's
 * text, which must outlive it.
 */
#include "store/text/grapheme_clusters.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <memory>

namespace tolvex {

namespace {

struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// The code point at `offset` (advanced past it); negative for an invalid sequence.
UChar32 nextCodePoint(std::string_view text, std::int32_t& offset) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, std::int32_t(text.size()), c);
    return c;
}

bool isSpaceSeparatorOrTab(UChar32 c) {
    // Line breaks are not space separators, so trimmingSpaces keeps them although isWhiteSpace
    // accepts them. The sign test keeps invalid sequences out of the property lookup.
    return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

} // namespace

std::vector<std::string> GraphemeClusters::split(std::string_view text) {
    std::vector<std::string> clusters;
    if (text.empty())
        return clusters;
    bool ascii = true;
    for (const char byte : text)
        ascii = ascii && static_cast<unsigned char>(byte) < 0x80 && byte != '\r';
    if (ascii) { // every ASCII character but CR LF is a cluster of its own
        for (const char byte : text)
            clusters.emplace_back(1, byte);
        return clusters;
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> utext(
        utext_openUTF8(nullptr, text.data(), std::int64_t(text.size()), &status));
    // An ICU call does nothing when status already holds a failure, so one test after both calls
    // covers both.
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) { // no break data: fall back to code points
        std::int32_t offset = 0;
        while (offset < std::int32_t(text.size())) {
            const std::int32_t start = offset;
            // Moves on by at least one byte even over an invalid sequence, so the loop ends.
            nextCodePoint(text, offset);
            clusters.emplace_back(text.substr(size_t(start), size_t(offset - start)));
        }
        return clusters;
    }
    // Over a UTF-8 UText the boundaries are byte offsets, so they can cut text directly.
    breaks->setText(utext.get(), status);
    std::int32_t start = breaks->first();
    for (std::int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        clusters.emplace_back(text.substr(size_t(start), size_t(end - start)));
        start = end;
    }
    return clusters;
}

std::vector<std::string> GraphemeClusters::splitTrimmed(std::string_view text) {
    std::vector<std::string> clusters = split(text);
    std::size_t begin = 0;
    std::size_t end = clusters.size();
    while (begin < end && isWhiteSpace(clusters[begin])) {
        ++begin;
    }
    while (end > begin && isWhiteSpace(clusters[end - 1])) {
        --end;
    }
    // The tail goes first, because erasing the front would shift the position end stands for. When
    // all clusters are white space, begin equals end and the second erase removes everything.
    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(end), clusters.end());
    clusters.erase(clusters.begin(), clusters.begin() + static_cast<std::ptrdiff_t>(begin));
    return clusters;
}

bool GraphemeClusters::isWhiteSpace(std::string_view cluster) {
    std::int32_t offset = 0;
    if (cluster.empty())
        return false;
    const UChar32 c = nextCodePoint(cluster, offset);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

std::string_view GraphemeClusters::trimmingSpaces(std::string_view text) {
    std::int32_t begin = 0;
    const auto length = std::int32_t(text.size());
    while (begin < length) {
        std::int32_t next = begin;
        if (!isSpaceSeparatorOrTab(nextCodePoint(text, next)))
            break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        // Never reads before begin; an invalid sequence gives a negative value, which ends the
        // trimming.
        U8_PREV(reinterpret_cast<const std::uint8_t*>(text.data()), begin, previous, c);
        if (!isSpaceSeparatorOrTab(c))
            break;
        end = previous;
    }
    return text.substr(size_t(begin), size_t(end - begin));
}

} // namespace tolvex
