/*
 * Checks how many terminal columns text takes, and the cutting and wrapping built on that. Tables
 * pin single characters, the bounds of the wide ranges, truncation and word wrapping. Two further
 * tests read the system's Unicode data files and compare whole ranges of code points with them;
 * these need the files installed and count what they checked, so that a file that yields little
 * cannot pass unnoticed.
 */
#include "store/text/text_width.h"

#include "required_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace tolvex {
namespace {

// Encodes one code point by taking the first length whose limit it fits under, which gives the
// shortest form. Six bits go into each continuation byte: U+1F44D becomes F0 9F 91 8D. Surrogates
// and values above 0x10FFFF are not rejected, so the caller must pass a valid scalar value.
std::string utf8(char32_t scalar) {
    std::string out;
    if (scalar < 0x80) {
        out += char(scalar);
    } else if (scalar < 0x800) {
        // For example U+00E9: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
        out += char(0xC0 | (scalar >> 6));
        out += char(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += char(0xE0 | (scalar >> 12));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    } else {
        out += char(0xF0 | (scalar >> 18));
        out += char(0x80 | ((scalar >> 12) & 0x3F));
        out += char(0x80 | ((scalar >> 6) & 0x3F));
        out += char(0x80 | (scalar & 0x3F));
    }
    return out;
}

TEST(TextWidth, CharacterWidths) {
    // The argument is a whole cluster, so a mark or a skin tone adds nothing to its base. VS16
    // widens a character to two columns only if it is an Emoji, which is why "1" grows and "a"
    // does not.
    const struct {
        std::string character;
        int width;
    } cases[] = {
        {"a", 1},
        {"\u4E2D", 2},
        {"\t", 0},
        {"\x1b", 0},
        {"\u0085", 0},     // C1 control
        {"\u0301", 0},     // combining acute accent alone
        {"\u20DD", 0},     // enclosing circle alone
        {"e\u0301", 1},    // with its base
        {"\U0001F44D", 2}, // Emoji_Presentation
        {"\U0001F44D\U0001F3FD", 2},
        {"\u2764\uFE0F", 2}, // Emoji with VS16
        {"\u2764", 1},       // Emoji without presentation
        {"1\uFE0F", 2},      // digits are Emoji too
        {"a\uFE0F", 1},      // not Emoji
        {"\u200D", 0},
        {"\u200B", 0},
        {"\uFEFF", 0},
        {"\uFF61", 1}, // halfwidth ideographic full stop
        {"\uFF01", 2}, // fullwidth exclamation mark
        {"\u303F", 1},
        {"\u2329", 1},
        {"\uAC00", 2},
        {"\xC3", 1}, // invalid byte, drawn as U+FFFD
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextWidth::characterWidth(c.character), c.width) << c.character;
    // The sum is 1 for "a", 2 for the ideograph with its mark, 1 for "b", 0 for the tab and 2 for
    // the emoji.
    EXPECT_EQ(TextWidth::width("a\u4E2D\u0301b\t\U0001F44D"), 6);
}

TEST(TextWidth, WideRangeBounds) {
    // Both ends are inclusive. The loop also expects the code points just outside to be narrow, so
    // two adjoining ranges must be written here as one.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x4DBF},   {0x4E00, 0xA4CF},
        {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    for (const auto& [from, to] : ranges) {
        // The cast is needed for the message: since C++20 a char32_t cannot be streamed to a
        // narrow stream.
        EXPECT_TRUE(TextWidth::isWide(from)) << std::hex << std::uint32_t(from);
        EXPECT_TRUE(TextWidth::isWide(to)) << std::hex << std::uint32_t(to);
        EXPECT_FALSE(TextWidth::isWide(from - 1)) << std::hex << std::uint32_t(from - 1);
        EXPECT_FALSE(TextWidth::isWide(to + 1)) << std::hex << std::uint32_t(to + 1);
    }
    // The comparison with the Unicode data below starts from what isWide accepts and would not
    // notice a character it leaves out, so these narrow ones are pinned here.
    for (const char32_t narrow : {0x3040u, 0xFE10u, 0xFE19u, 0xFE50u, 0xFE6Fu, 0x2329u, 0x232Au})
        EXPECT_FALSE(TextWidth::isWide(narrow)) << std::hex << std::uint32_t(narrow);
}

TEST(TextWidth, Truncate) {
    // The ellipsis takes one of the columns. Three ideographs at 4 columns leave 3 for text: the
    // first takes 2, the second would reach 4, so the result is only 3 columns wide. Text that
    // fits exactly is kept without an ellipsis, and zero or negative columns give an empty string.
    const struct {
        std::string text;
        int columns;
        std::string result;
    } cases[] = {
        {"hello", 5, "hello"},
        {"hello", 4, "hel\u2026"},
        {"hello", 1, "\u2026"},
        {"hello", 0, ""},
        {"hello", -3, ""},
        {"\u4E2D\u6587\u5B57", 4, "\u4E2D\u2026"},
        {"\u4E2D\u6587\u5B57", 6, "\u4E2D\u6587\u5B57"},
        {"a\u4E2Db", 3, "a\u2026"}, // a narrower character after the wide one is not tried
        {"e\u0301e\u0301e\u0301", 2, "e\u0301\u2026"},
    };
    for (const auto& c : cases) {
        const std::string cut = TextWidth::truncate(c.text, c.columns);
        EXPECT_EQ(cut, c.result) << c.text << " to " << c.columns;
        EXPECT_LE(TextWidth::width(cut), std::max(c.columns, 0));
    }
}

TEST(TextWidth, Wrap) {
    using Lines = std::vector<std::string>;
    // Empty text is one empty line, but width 0 gives no lines at all. A word longer than the
    // width is cut into pieces: in "x abcdefg" at 3 the "x" stays alone because the next word does
    // not fit beside it. Leading spaces are dropped, and a final line feed adds an empty line.
    const struct {
        std::string text;
        int width;
        Lines lines;
    } cases[] = {
        {"hello world", 5, {"hello", "world"}},
        {"a b c", 3, {"a b", "c"}},
        {"abcdefgh", 3, {"abc", "def", "gh"}},
        {"", 10, {""}},
        {"anything", 0, {}},
        {"a\n\nb", 10, {"a", "", "b"}},
        {"  word", 10, {"word"}},
        {"a\r\nb\n", 10, {"a", "b", ""}},
        {"a  b", 10, {"a  b"}},     // inner runs of spaces stay
        {"ab cd", 4, {"ab", "cd"}}, // the space at a break disappears
        {"\u4E2D\u6587\u5B57", 3, {"\u4E2D", "\u6587", "\u5B57"}},
        {"x abcdefg", 3, {"x", "abc", "def", "g"}},
        {"a\tb c", 3, {"a\tb", "c"}}, // a tab is part of a word (of width 0)
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextWidth::wrap(c.text, c.width), c.lines) << c.text << " at " << c.width;
}

// Debian's unicode-data files, read as they are.
const std::filesystem::path unicodeFolder = "/usr/share/unicode";

// Code point ranges and their value from a file of "XXXX..YYYY ; value # comment" lines.
std::vector<std::tuple<char32_t, char32_t, std::string>> propertyRanges(const std::filesystem::path& file) {
    std::vector<std::tuple<char32_t, char32_t, std::string>> ranges;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The comment goes first so that a semicolon inside it is not taken for the separator.
        // Without a '#', find gives npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        const auto semicolon = line.find(';');
        // Blank lines and lines holding just a comment end here.
        if (semicolon == std::string::npos)
            continue;
        const std::string points = line.substr(0, semicolon);
        std::string value = line.substr(semicolon + 1);
        // A value of nothing but spaces becomes empty: this erases it all, and the next erase then
        // starts at npos + 1, which is 0.
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of(' ') + 1);
        const auto dots = points.find("..");
        // stoul stops at the first character that is not a hex digit, so the dots or padding after
        // the number do no harm. A single code point becomes a range with equal ends.
        const auto from = char32_t(std::stoul(points, nullptr, 16));
        const auto to =
            dots == std::string::npos ? from : char32_t(std::stoul(points.substr(dots + 2), nullptr, 16));
        ranges.emplace_back(from, to, value);
    }
    return ranges;
}

// Every code point that UnicodeData.txt assigns (its "First>" and "Last>" lines bound ranges).
std::set<char32_t> assignedCodePoints() {
    std::set<char32_t> assigned;
    std::ifstream in(unicodeFolder / "UnicodeData.txt");
    std::string line;
    char32_t rangeStart = 0;
    while (std::getline(in, line)) {
        const auto code = char32_t(std::stoul(line.substr(0, line.find(';')), nullptr, 16));
        if (line.find(", First>") != std::string::npos) {
            // Nothing is inserted yet; the loop at the matching "Last>" line adds both ends and
            // what lies between. This relies on the two lines following each other in the file.
            rangeStart = code;
        } else if (line.find(", Last>") != std::string::npos) {
            for (char32_t c = rangeStart; c <= code; ++c)
                assigned.insert(c);
        } else {
            assigned.insert(code);
        }
    }
    return assigned;
}

TEST(TextWidth, WideRangesAreEastAsianWideOrFullwidth) {
    const auto widthsFile = unicodeFolder / "EastAsianWidth.txt";
    TOLVEX_REQUIRE_FIXTURE(std::filesystem::exists(widthsFile) &&
                               std::filesystem::exists(unicodeFolder / "UnicodeData.txt"),
                           "the Debian package unicode-data");
    std::map<char32_t, std::string> eastAsianWidth;
    for (const auto& [from, to, value] : propertyRanges(widthsFile)) {
        for (char32_t c = from; c <= to; ++c)
            eastAsianWidth[c] = value;
    }
    const auto assigned = assignedCodePoints();
    // Guards against an empty or shortened file, with which the loop below would pass having
    // compared little.
    ASSERT_GT(assigned.size(), 100000u);
    int checked = 0;
    for (const char32_t c : assigned) {
        if (!TextWidth::isWide(c))
            continue;
        ++checked;
        // A code point that the width file does not list gets an empty string here and fails the
        // comparison.
        const std::string& actual = eastAsianWidth[c];
        // These eight lie inside the wide range that starts at 0x3041, though the data calls them
        // ambiguous ("A"), so they are the one exception allowed.
        if (c >= 0x3248 && c <= 0x324F)
            EXPECT_EQ(actual, "A") << std::hex << std::uint32_t(c);
        else
            EXPECT_TRUE(actual == "W" || actual == "F") << std::hex << std::uint32_t(c) << " is " << actual;
    }
    EXPECT_GT(checked, 90000);
}

TEST(TextWidth, EmojiPresentationIsTwoColumns) {
    const auto emojiFile = unicodeFolder / "emoji" / "emoji-data.txt";
    TOLVEX_REQUIRE_FIXTURE(std::filesystem::exists(emojiFile), "the Debian package unicode-data");
    int checked = 0;
    for (const auto& [from, to, value] : propertyRanges(emojiFile)) {
        if (value != "Emoji_Presentation")
            continue;
        // The count goes up with the code point, so it covers both ends of each range.
        for (char32_t c = from; c <= to; ++c, ++checked)
            EXPECT_EQ(TextWidth::characterWidth(utf8(c)), 2) << std::hex << std::uint32_t(c);
    }
    EXPECT_GT(checked, 1000);
}

} // namespace
} // namespace tolvex
