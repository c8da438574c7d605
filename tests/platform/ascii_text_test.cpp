/*
 * Checks that changing case, comparing and trimming act on ASCII bytes alone and leave the bytes
 * of other characters as they are, and that UTF-8 validation refuses malformed sequences.
 */
#include "platform/ascii_text.h"
#include "platform/utf8_repair.h"

#include <gtest/gtest.h>

namespace tolvex {
namespace {

TEST(ASCIIText, ChangesTheCaseOfASCIILettersOnly) {
    // The characters @ [ ` { sit directly beside A, Z, a and z in ASCII, so a letter range that is
    // off by one would change them.
    EXPECT_EQ(lowercasedASCII("Content-TYPE: Ünïcode @[`{"), "content-type: Ünïcode @[`{");
    EXPECT_EQ(uppercasedASCII("starttls ß é"), "STARTTLS ß é");
    EXPECT_EQ(lowercasedASCII(std::string_view("\xC3\x9C")), "\xC3\x9C");
    EXPECT_TRUE(equalsIgnoringASCIICase("INBOX", "inbox"));
    EXPECT_FALSE(equalsIgnoringASCIICase("INBOX", "inbox."));
    // These are Ü and ü, whose second bytes differ only in the bit that separates ASCII upper and
    // lower case; folding by that bit alone would make them equal.
    EXPECT_FALSE(equalsIgnoringASCIICase("\xC3\x9C", "\xC3\xBC"));
    EXPECT_TRUE(startsWithIgnoringASCIICase("MAILTO:x@example.org", "mailto:"));
    EXPECT_FALSE(startsWithIgnoringASCIICase("mail", "mailto:"));
}

TEST(ASCIIText, TrimsOnlyTheGivenCharacters) {
    struct Case {
        std::string_view text;
        std::string_view characters;
        std::string_view trimmed;
    };
    // Trimming stops at the first character outside the set, so the leading line break in the
    // second case shields the space behind it. A no-break space is not ASCII white space and
    // stays.
    const Case cases[] = {
        {" \t\r\n\v\fword  two\f\v\n\r\t ", kASCIIWhiteSpace, "word  two"},
        {"\r\n value \t", " \t", "\r\n value"},
        {" \t ", " \t", ""},
        {"", kASCIIWhiteSpace, ""},
        {"\xC2\xA0x\xC2\xA0", kASCIIWhiteSpace, "\xC2\xA0x\xC2\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimmedASCII(c.text, c.characters), c.trimmed) << c.text;
    }
}

TEST(ASCIIText, ValidUTF8TextIsStrict) {
    EXPECT_TRUE(isValidUtf8(std::string_view("plain, \xC3\xBC, \xF0\x9F\x98\x80")));
    EXPECT_FALSE(isValidUtf8(std::string_view("\xC0\xAF")));         // overlong
    EXPECT_FALSE(isValidUtf8(std::string_view("\xED\xA0\x80")));     // surrogate
    EXPECT_FALSE(isValidUtf8(std::string_view("\xF4\x90\x80\x80"))); // past U+10FFFF
    EXPECT_FALSE(isValidUtf8(std::string_view("\xE2\x82")));         // truncated
}

} // namespace
} // namespace tolvex
