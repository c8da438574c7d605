/*
 * Feeds raw terminal bytes to the key decoder and compares the keys that come out. KeyParser is
 * given one whole buffer at a time, so an escape sequence cut at its end falls back to Escape and
 * plain characters, while a cut UTF-8 character gives no key. KeyStream is fed several reads
 * through one object, because a paste mark or a character may be split between them. Input is held
 * in std::string with an explicit length, so a zero byte can be a case like the others.
 */
#include "tui/key_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

// Uses a new parser for each buffer, so no case can depend on the one before it.
std::vector<Key> parse(const std::string& bytes) {
    return KeyParser().parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Key key(Key::Kind kind) {
    return {kind, {}};
}

// A bad lead byte still takes the length it is read as: 0x80 swallows the "a" after it and 0xFF
// takes four bytes, "x" included, while C0 AF takes two and leaves "q" to be decoded.
TEST(KeyParser, DecodesBytes) {
    using K = Key::Kind;
    const struct {
        std::string bytes;
        std::vector<Key> keys;
    } cases[] = {
        {"ab", {Key::character("a"), Key::character("b")}},
        {" ", {Key::character(" ")}},
        {"\x1b", {key(K::escape)}},
        {"\x1b\x1b", {key(K::escape), key(K::escape)}},
        {"\x1bx", {key(K::escape), Key::character("x")}},
        {"\x1b[", {key(K::escape), Key::character("[")}},
        {"\x1b[1;", {key(K::escape), Key::character("["), Key::character("1"), Key::character(";")}},
        {"\x1bO", {key(K::escape), Key::character("O")}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {key(K::up), key(K::down), key(K::right), key(K::left)}},
        {"\x1bOA\x1bOH\x1bOF", {key(K::up), key(K::home), key(K::end)}},
        {"\x1b[H\x1b[F\x1b[Z", {key(K::home), key(K::end), key(K::backTab)}},
        {"\x1b[1~\x1b[7~\x1b[4~\x1b[8~", {key(K::home), key(K::home), key(K::end), key(K::end)}},
        {"\x1b[3~\x1b[5~\x1b[6~", {key(K::deleteForward), key(K::pageUp), key(K::pageDown)}},
        {"\x1b[1;5A", {key(K::up)}},          // modifiers are ignored with letter finals
        {"\x1b[3;5~", {}},                    // but make a "~" sequence unknown
        {"\x1b[2~x", {Key::character("x")}},  // Insert: no key
        {"\x1b[99qz", {Key::character("z")}}, // unknown final
        {"\x08\x7f", {key(K::backspace), key(K::backspace)}},
        {"\x09", {key(K::tab)}},
        {"\x0a\x0d", {key(K::enter), key(K::enter)}},
        {"\x01\x0b\x0c\x0e\x1a",
         {Key::ctrl('a'), Key::ctrl('k'), Key::ctrl('l'), Key::ctrl('n'), Key::ctrl('z')}},
        {std::string(1, '\0'), {Key::character(std::string(1, '\0'))}},
        {"\x1c\x1f", {Key::character("\x1c"), Key::character("\x1f")}},
        {"\xC3\xA9", {Key::character("\u00E9")}},
        {"\xE4\xB8\xAD\xF0\x9F\x91\x8D", {Key::character("\u4E2D"), Key::character("\U0001F44D")}},
        {"\xC3", {}}, // cut at the buffer's end
        {"\x80"
         "a",
         {}},                                     // both bytes used
        {"\xFF\xFE\xFDx", {}},                    // four bytes taken, invalid
        {"\xC0\xAFq", {Key::character("q")}},     // overlong
        {"\xED\xA0\x80q", {Key::character("q")}}, // surrogate
        {"", {}},
    };
    for (const auto& c : cases) {
        std::string shown;
        // Unsigned, so that bytes from 0x80 up print as 128 to 255 and not as negative numbers;
        // the raw control bytes would be unreadable in a failure.
        for (const unsigned char byte : c.bytes)
            shown += std::to_string(byte) + " ";
        EXPECT_EQ(parse(c.bytes), c.keys) << shown;
    }
}

// The result is the number of bytes at the end that begin a character without completing it: "x"
// and three bytes of a four-byte character give 3. Continuation bytes without a lead byte give 0,
// and so does an unfinished escape sequence.
TEST(KeyParser, FindsTheStartOfACharacterTheBufferDoesNotFinish) {
    const struct {
        std::string bytes;
        std::size_t unfinished;
    } cases[] = {
        {"", 0},         {"ab", 0},           {"a\xc3", 1},         {"a\xc3\xa9", 0},
        {"\xe4\xb8", 2}, {"\xe4\xb8\xad", 0}, {"x\xf0\x9f\x91", 3}, {"\xf0\x9f\x91\x8d", 0},
        {"\x80\x80", 0}, {"\x1b[", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyParser::unfinishedCharacter(
                      std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())),
                  c.unfinished)
            << testing::PrintToString(c.bytes);
    }
}

// Ctrl with h, i, j and m sends the same bytes as Backspace, Tab and Enter (h is letter 8, byte
// 0x08), so those four must come as the named keys.
TEST(KeyParser, ControlLettersOfOtherKeysNeverComeAsCtrl) {
    for (int byte = 0x01; byte <= 0x1A; ++byte) {
        const auto keys = parse(std::string(1, char(byte)));
        // An assertion, not an expectation: the next line reads the first key.
        ASSERT_EQ(keys.size(), 1u) << byte;
        if (keys[0].kind == Key::Kind::ctrl) {
            EXPECT_EQ(keys[0].text.find_first_of("hijm"), std::string::npos) << byte;
        }
    }
    EXPECT_EQ(parse("\x08"), std::vector{key(Key::Kind::backspace)});
    EXPECT_EQ(parse("\x09"), std::vector{key(Key::Kind::tab)});
    EXPECT_EQ(parse("\x0a"), std::vector{key(Key::Kind::enter)});
    EXPECT_EQ(parse("\x0d"), std::vector{key(Key::Kind::enter)});
}

// Line ends inside a paste become one "\n", whether "\r" or "\r\n"; tabs stay, other control bytes
// go and the printable rest of a sequence remains, so ESC [ A is pasted as "[A".
TEST(KeyStream, APasteComesAsOneKeyHoweverTheReadsSplitIt) {
    const struct {
        const char* what;
        std::vector<std::string> reads;
        std::vector<Key> keys;
    } cases[] = {
        {"in one read",
         {"a\x1b[200~name\tvalue\ralpha\t1\x1b[201~q"},
         {Key::character("a"), Key::paste("name\tvalue\nalpha\t1"), Key::character("q")}},
        {"marks and a character split",
         {"\x1b[20", "0~x\r\nj\xc3", "\xa9\x1b[2", "01", "~", "k"},
         {Key::paste("x\nj\u00e9"), Key::character("k")}},
        {"control keys inside are left out", {"\x1b[200~\x1b[A\x03q\x1b[201~"}, {Key::paste("[Aq")}},
        {"bad bytes repaired", {"\x1b[200~a\xff\x1b[201~"}, {Key::paste("a\uFFFD")}},
        {"an empty paste", {"\x1b[200~\x1b[201~"}, {Key::paste("")}},
        {"Escape alone is not held", {"\x1b"}, {key(Key::Kind::escape)}},
        {"no paste", {"\x1b[A", "\xe4\xb8", "\xad"}, {key(Key::Kind::up), Key::character("\u4E2D")}},
    };
    for (const auto& c : cases) {
        // One stream lasts for all the reads of a case, since it must remember a half-received
        // mark such as ESC [ 20 until "0~" comes.
        KeyStream stream;
        std::vector<Key> keys;
        for (const std::string& read : c.reads) {
            const std::vector<Key> more =
                stream.feed(std::span(reinterpret_cast<const std::uint8_t*>(read.data()), read.size()));
            keys.insert(keys.end(), more.begin(), more.end());
        }
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_FALSE(stream.inPaste()) << c.what;
    }
}

} // namespace
} // namespace tolvex
