/*
 * Drives the editor state directly, with no terminal. Text becomes lines of character clusters,
 * and the cursor is a line index (row) plus a cluster index (col) in public fields that the tests
 * set and read. The editing and moving tests are tables that apply one member function per case to
 * a fresh copy and compare text and cursor. The last two tests go from that logical cursor to the
 * wrapped rows of a given width, and from there to the scroll offset.
 */
#include "tui/text_editor_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex {
namespace {

using Line = TextEditorState::Line;

TextEditorState at(std::string_view text, int row, int col) {
    TextEditorState state(text);
    state.row = row;
    state.col = col;
    return state;
}

TEST(TextEditorState, SplitsAndJoinsText) {
    // A line is a vector with one string per cluster, so "e" and its accent share an entry. Empty
    // text is still one empty line, and a final line feed yields an empty last line. CRLF is read
    // as one break and written back as a line feed, which is why the joined text has its own
    // column.
    const struct {
        std::string text;
        std::vector<Line> lines;
        std::string joined;
    } cases[] = {
        {"", {Line{}}, ""},
        {"one\r\ntwo", {Line{"o", "n", "e"}, Line{"t", "w", "o"}}, "one\ntwo"},
        {"a\n", {Line{"a"}, Line{}}, "a\n"},
        {"\n\n", {Line{}, Line{}, Line{}}, "\n\n"},
        {"e\u0301\u4E2D", {Line{"e\u0301", "\u4E2D"}}, "e\u0301\u4E2D"},
    };
    for (const auto& c : cases) {
        const TextEditorState state(c.text);
        EXPECT_EQ(state.lines, c.lines) << c.text;
        EXPECT_EQ(state.text(), c.joined) << c.text;
        EXPECT_EQ(state.row + state.col + state.scroll, 0);
    }
}

TEST(TextEditorState, Inserts) {
    TextEditorState state("ad");
    state.col = 1;
    state.insert("b");
    // CRLF, a lone CR and a lone LF each count as one break. The cursor stands after "b", so the
    // old tail "d" ends up behind "z" on row 3, with the cursor between them at column 1.
    state.insertText("c\r\nx\ry\nz");
    EXPECT_EQ(state.text(), "abc\nx\ny\nzd");
    EXPECT_EQ(std::pair(state.row, state.col), std::pair(3, 1));
    state.insert("\r");
    EXPECT_EQ(state.text(), "abc\nx\ny\nz\nd");

    // A break at column 0 pushes the whole line down and leaves an empty line above it; a break at
    // the end opens an empty line below.
    TextEditorState atStart("line");
    atStart.insertNewline();
    EXPECT_EQ(atStart.lines, (std::vector<Line>{Line{}, Line{"l", "i", "n", "e"}}));
    EXPECT_EQ(std::pair(atStart.row, atStart.col), std::pair(1, 0));
    atStart.moveEnd();
    atStart.insertNewline();
    EXPECT_EQ(atStart.text(), "\nline\n");
}

TEST(TextEditorState, DeletesAndJoins) {
    // When two lines join, the cursor lands on the seam: "ab" and "cd" joined by a backspace at
    // row 1, column 0 give row 0, column 2. Deleting forward at a line end makes the same join
    // without moving the cursor. At the outer ends of the text nothing changes.
    const struct {
        const char* name;
        TextEditorState before;
        void (TextEditorState::*edit)();
        std::string text;
        int row;
        int col;
    } cases[] = {
        {"backspace at the start of the text", at("ab\ncd", 0, 0), &TextEditorState::deleteBackward, "ab\ncd",
         0, 0},
        {"backspace inside a line", at("ab\ncd", 1, 1), &TextEditorState::deleteBackward, "ab\nd", 1, 0},
        {"backspace at a line start", at("ab\ncd", 1, 0), &TextEditorState::deleteBackward, "abcd", 0, 2},
        {"delete at the end of the text", at("ab\ncd", 1, 2), &TextEditorState::deleteForward, "ab\ncd", 1,
         2},
        {"delete at a line end", at("ab\ncd", 0, 2), &TextEditorState::deleteForward, "abcd", 0, 2},
        {"delete inside a line", at("ab\ncd", 0, 0), &TextEditorState::deleteForward, "b\ncd", 0, 0},
        {"delete to the line start", at("ab\ncdef", 1, 3), &TextEditorState::deleteToLineStart, "ab\nf", 1,
         0},
    };
    for (const auto& c : cases) {
        TextEditorState state = c.before;
        // A scroll other than zero shows that edits leave it alone, even when the text has fewer
        // rows than that.
        state.scroll = 4;
        (state.*c.edit)();
        EXPECT_EQ(state.text(), c.text) << c.name;
        EXPECT_EQ(std::pair(state.row, state.col), std::pair(c.row, c.col)) << c.name;
        EXPECT_EQ(state.scroll, 4) << c.name;
    }
}

TEST(TextEditorState, Moves) {
    // Up on the first line goes to its start and down on the last line to its end. Elsewhere the
    // column is cut to the length of the line reached: column 4 of "cdef" becomes column 2 of
    // "ab".
    const struct {
        const char* name;
        TextEditorState before;
        void (TextEditorState::*move)();
        int row;
        int col;
    } cases[] = {
        {"up on the first line", at("abc\nde", 0, 2), &TextEditorState::moveUp, 0, 0},
        {"up to a shorter line", at("ab\ncdef", 1, 4), &TextEditorState::moveUp, 0, 2},
        {"down on the last line", at("abc\nde", 1, 0), &TextEditorState::moveDown, 1, 2},
        {"down to a shorter line", at("abcd\nef", 0, 3), &TextEditorState::moveDown, 1, 2},
        {"left at a line start", at("abc\nde", 1, 0), &TextEditorState::moveLeft, 0, 3},
        {"left at the text start", at("abc", 0, 0), &TextEditorState::moveLeft, 0, 0},
        {"right at a line end", at("abc\nde", 0, 3), &TextEditorState::moveRight, 1, 0},
        {"right at the text end", at("abc", 0, 3), &TextEditorState::moveRight, 0, 3},
        {"right by a cluster", at("e\u0301x", 0, 0), &TextEditorState::moveRight, 0, 1},
        {"home", at("abc", 0, 2), &TextEditorState::moveHome, 0, 0},
        {"end", at("abc", 0, 1), &TextEditorState::moveEnd, 0, 3},
        {"to start", at("abc\nde", 1, 1), &TextEditorState::moveToStart, 0, 0},
    };
    for (const auto& c : cases) {
        TextEditorState state = c.before;
        (state.*c.move)();
        EXPECT_EQ(std::pair(state.row, state.col), std::pair(c.row, c.col)) << c.name;
        EXPECT_EQ(state.text(), c.before.text()) << c.name;
    }

    // No preferred column: passing a shorter line keeps the column short.
    TextEditorState state = at("abcd\nx\nefgh", 0, 3);
    // Column 3 is cut to 1 on "x", and on "efgh" it stays 1 instead of going back to 3.
    state.moveDown();
    state.moveDown();
    EXPECT_EQ(std::pair(state.row, state.col), std::pair(2, 1));
}

TEST(TextEditorState, LaysOutRowsAndTheCursor) {
    using Rows = std::vector<std::string>;
    // A layout is the wrapped rows, then the cursor's row and display column. A cursor at a wrap
    // point belongs to the start of the next row, so a full last row gets an empty row after it
    // when the cursor is at the text end. The display column counts terminal cells: past a wide
    // character it is 2.
    const struct {
        TextEditorState state;
        int width;
        TextEditorState::Layout layout;
    } cases[] = {
        {at("abcdef", 0, 6), 3, {Rows{"abc", "def", ""}, 2, 0}},
        {at("abcdef", 0, 3), 3, {Rows{"abc", "def"}, 1, 0}},
        {at("abcdef", 0, 4), 3, {Rows{"abc", "def"}, 1, 1}},
        {at("ab", 0, 2), 3, {Rows{"ab"}, 0, 2}},
        {at("\u4E2D\u6587", 0, 1), 3, {Rows{"\u4E2D", "\u6587"}, 1, 0}},
        {at("\u4E2D\u6587", 0, 2), 3, {Rows{"\u4E2D", "\u6587"}, 1, 2}},
        {at("a\u4E2D", 0, 2), 3, {Rows{"a\u4E2D", ""}, 1, 0}},
        {at("ab\n\ncd", 1, 0), 3, {Rows{"ab", "", "cd"}, 1, 0}},
        {at("ab\n\ncd", 2, 1), 3, {Rows{"ab", "", "cd"}, 2, 1}},
        {at("e\u0301f", 0, 1), 1, {Rows{"e\u0301", "f"}, 1, 0}}, // a mark takes no column
        {at("abc", 0, 1), 0, {Rows{"a", "b", "c"}, 1, 0}},       // width at least 1
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.state.layout(c.width), c.layout) << c.state.text() << " at " << c.width;
}

TEST(TextEditorState, ScrollsOnlyAsFarAsNeeded) {
    // The visible rows run from scroll to scroll + height - 1. With height 5, a cursor on row 7
    // needs 7 - 5 + 1 = 3, a cursor above the window becomes its top row, and rows 2 to 6 need no
    // change at scroll 2.
    const struct {
        int scroll;
        int cursorLine;
        int height;
        int expected;
    } cases[] = {
        {0, 7, 5, 3}, {4, 2, 5, 2}, {2, 4, 5, 2}, {2, 6, 5, 2}, {2, 7, 5, 3},
    };
    for (const auto& c : cases) {
        TextEditorState state("0\n1\n2\n3\n4\n5\n6\n7\n8");
        state.row = c.cursorLine;
        state.scroll = c.scroll;
        state.scrollToCursor(10, c.height);
        EXPECT_EQ(state.scroll, c.expected) << c.scroll << " " << c.cursorLine;
    }
    TextEditorState wrapped = at("abcdefghij", 0, 9); // row 3 at width 3
    // Scrolling counts wrapped rows, not lines of text: this is a single line, yet height 2 gives
    // 3 - 2 + 1 = 2.
    wrapped.scrollToCursor(3, 2);
    EXPECT_EQ(wrapped.scroll, 2);
}

} // namespace
} // namespace tolvex
