/*
 * Measures text in terminal columns and cuts, wraps and expands it by that measure. Everything
 * rests on characterWidth, which rates one grapheme cluster as a whole; width adds these up, and
 * truncate and wrap split text into clusters so that no cut falls inside one. wrap deals with line
 * ends and hands each non-empty paragraph to wrapParagraph. No state is kept between calls.
 */
#include "store/text/text_width.h"

#include "store/text/grapheme_clusters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace tolvex {

namespace {

// The scalars of a character, invalid sequences as U+FFFD.
std::vector<char32_t> scalarsOf(std::string_view character) {
    std::vector<char32_t> scalars;
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(character.data());
    const auto length = std::int32_t(character.size());
    std::int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        // U8_NEXT moves the offset past what it read and gives a negative value for an ill-formed
        // sequence, so the loop advances on bad input too.
        U8_NEXT(bytes, offset, length, c);
        scalars.push_back(c < 0 ? U'\uFFFD' : char32_t(c));
    }
    return scalars;
}

bool hasProperty(char32_t scalar, UProperty property) {
    return u_hasBinaryProperty(UChar32(scalar), property) != 0;
}

std::string joined(const std::vector<std::string>& characters, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i)
        text += characters[i];
    return text;
}

int widthOf(const std::vector<std::string>& characters, std::size_t from = 0) {
    int total = 0;
    for (std::size_t i = from; i < characters.size(); ++i)
        total += TextWidth::characterWidth(characters[i]);
    return total;
}

// One paragraph broken into lines, appended to `lines`.
void wrapParagraph(std::string_view paragraph, int width, std::vector<std::string>& lines) {
    // A lineWidth of 0 means that nothing visible is on the line yet, so no space is put before
    // the next word.
    std::string line;
    int lineWidth = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = paragraph.find(' ', start);
        const std::string_view word =
            paragraph.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        const int wordWidth = TextWidth::width(word);
        // The 1 is the joining space. At width 11 "hello brave" fits as 5 + 1 + 5; at width 10
        // "brave" starts a new line. Two spaces in a row produce an empty word, which adds its
        // space here, so inner runs of blanks survive while they fit.
        if (lineWidth > 0 && lineWidth + 1 + wordWidth <= width) {
            line += ' ';
            line += word;
            lineWidth += 1 + wordWidth;
        } else {
            if (lineWidth > 0) {
                lines.push_back(std::move(line));
                // A moved-from string has an unspecified value, so it is cleared before reuse.
                line.clear();
                lineWidth = 0;
            }
            if (wordWidth <= width) {
                line += word;
                lineWidth = wordWidth;
            } else {
                const auto characters = GraphemeClusters::split(word);
                std::size_t from = 0;
                // Cuts full lines off the word until the rest fits, and that rest opens the next
                // line. "abcdefgh" at width 3 gives the lines "abc" and "def" and leaves "gh" for
                // following words to join.
                do {
                    std::size_t to = from;
                    int taken = 0;
                    while (to < characters.size()) {
                        const int next = TextWidth::characterWidth(characters[to]);
                        // The first character is taken whatever its width. Otherwise a two-column
                        // character at width 1 would never be consumed and the loop would not end.
                        if (to > from && taken + next > width)
                            break;
                        taken += next;
                        ++to;
                    }
                    // `line` can still hold text of zero width here, which is kept in front of the
                    // first piece.
                    lines.push_back(line + joined(characters, from, to));
                    line.clear();
                    from = to;
                } while (widthOf(characters, from) > width);
                line = joined(characters, from, characters.size());
                lineWidth = widthOf(characters, from);
            }
        }
        if (space == std::string_view::npos)
            break;
        start = space + 1;
    }
    // Runs even when the line is empty, so a paragraph of blanks still yields a line.
    lines.push_back(std::move(line));
}

} // namespace

int TextWidth::characterWidth(std::string_view character) {
    // Quick path for ASCII: control characters, tab and DEL included, take no column. A lone byte
    // from 0x80 up is invalid and goes on as U+FFFD.
    if (character.size() == 1) {
        const auto byte = static_cast<unsigned char>(character.front());
        if (byte < 0x80)
            return byte >= 0x20 && byte < 0x7F ? 1 : 0;
    }
    const auto scalars = scalarsOf(character);
    if (scalars.empty())
        return 0;
    const char32_t first = scalars.front();
    // Also covers the cluster "\r\n", whose first scalar is a control character.
    if (first < 0x20 || (first >= 0x7F && first <= 0x9F))
        return 0;
    // One such scalar makes the whole cluster two columns, so an emoji joined from several parts
    // counts once and not as a sum.
    for (const char32_t scalar : scalars) {
        if (hasProperty(scalar, UCHAR_EMOJI_PRESENTATION))
            return 2;
    }
    // U+FE0F asks for the emoji form of a character that is text by default: U+2764 alone takes
    // one column, followed by U+FE0F two.
    if (scalars.size() > 1 && hasProperty(first, UCHAR_EMOJI)) {
        for (const char32_t scalar : scalars) {
            if (scalar == 0xFE0F)
                return 2;
        }
    }
    // A mark comes first only when it has no base character to sit on. After a base it adds
    // nothing, because only the first scalar is rated from here on.
    const auto category = u_charType(UChar32(first));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK)
        return 0;
    if (first == 0x200B || first == 0x200D || first == 0xFEFF)
        return 0;
    return isWide(first) ? 2 : 1;
}

int TextWidth::width(std::string_view text) {
    // Printable ASCII is one column a byte, each byte a character of its own.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return int(text.size());
    int total = 0;
    for (const auto& character : GraphemeClusters::split(text))
        total += characterWidth(character);
    return total;
}

std::string TextWidth::truncate(std::string_view text, int columns) {
    if (columns < 1)
        return {};
    const auto characters = GraphemeClusters::split(text);
    if (widthOf(characters) <= columns)
        return std::string(text);
    std::string kept;
    int taken = 0;
    for (const auto& character : characters) {
        const int next = characterWidth(character);
        // The comparison is >= and not > so that one column stays free for the ellipsis. "abcdef"
        // in 4 columns stops before "d" and gives "abc…". With two-column characters the result
        // can be a column short: three of them in 4 columns leave one plus the ellipsis, 3 in all.
        if (taken + next >= columns)
            break;
        kept += character;
        taken += next;
    }
    return kept + "\u2026";
}

std::vector<std::string> TextWidth::wrap(std::string_view text, int width) {
    std::vector<std::string> lines;
    if (width < 1)
        return lines;
    std::string normalized;
    normalized.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return only before a line feed; a lone one stays in the text.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        normalized += text[i];
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = normalized.find('\n', start);
        const std::string_view paragraph =
            std::string_view(normalized)
                .substr(start, feed == std::string::npos ? std::string::npos : feed - start);
        // Empty paragraphs keep their line: "a\n" gives "a" and an empty line, and an empty text
        // gives one empty line.
        if (paragraph.empty())
            lines.emplace_back();
        else
            wrapParagraph(paragraph, width, lines);
        if (feed == std::string::npos)
            break;
        start = feed + 1;
    }
    return lines;
}

// Both ends of a range belong to it: U+FF60 is wide, U+FF61 is not.
bool TextWidth::isWide(char32_t scalar) {
    static constexpr std::array<std::pair<char32_t, char32_t>, 11> wideRanges{{
        {0x1100, 0x115F},
        {0x2E80, 0x303E},
        {0x3041, 0x4DBF},
        {0x4E00, 0xA4CF},
        {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},
        {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6},
        {0x20000, 0x2FFFD},
        {0x30000, 0x3FFFD},
    }};
    for (const auto& [from, to] : wideRanges) {
        if (scalar >= from && scalar <= to)
            return true;
    }
    return false;
}

std::string TextWidth::expandTabs(std::string_view text) {
    if (text.find('\t') == std::string_view::npos) {
        return std::string(text);
    }
    std::string expanded;
    expanded.reserve(text.size());
    std::size_t lineStart = 0;
    while (lineStart <= text.size()) {
        // find returns npos, the largest value, when nothing is found, so std::min turns that into
        // the end of the text. The same trick limits the tab search to this line.
        const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        int column = 0;
        std::size_t start = lineStart;
        while (start <= lineEnd) {
            const std::size_t tab = std::min(text.find('\t', start), lineEnd);
            const std::string_view part = text.substr(start, tab - start);
            expanded += part;
            if (tab == lineEnd) {
                break;
            }
            // Counts columns, not bytes, so tabs after wide or accented characters still line up.
            column += width(part);
            // From column 2 this gives 6 blanks. At column 8 it gives 8, so a tab always moves
            // forward.
            const int blanks = 8 - column % 8;
            expanded.append(std::size_t(blanks), ' ');
            column += blanks;
            start = tab + 1;
        }
        if (lineEnd == text.size()) {
            break;
        }
        expanded += '\n';
        // After a final line feed this equals text.size(). The loop condition allows it, and one
        // empty round follows that adds nothing.
        lineStart = lineEnd + 1;
    }
    return expanded;
}

} // namespace tolvex
