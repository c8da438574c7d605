// The editing state of one text field: lines of characters (grapheme clusters), a cursor and a scroll
// position, with the editing moves and a soft-wrapped layout at a width. A plain value; it knows nothing of
// keys or drawing. Only scrollToCursor and the caller change `scroll`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct TextEditorState {
    using Line = std::vector<std::string>;

    struct Layout {
        std::vector<std::string> rows;
        int cursorRow = 0;
        int cursorColumn = 0;

        bool operator==(const Layout&) const = default;
    };

    // Never empty.
    std::vector<Line> lines{Line{}};
    // The cursor's line, and its position in that line counted in characters (0 to the line's length).
    int row = 0;
    int col = 0;
    // The first visual row shown.
    int scroll = 0;

    TextEditorState() = default;
    explicit TextEditorState(std::string_view text);

    // The lines joined by single line feeds.
    std::string text() const;

    // A line feed or carriage return breaks the line; anything else is inserted at the cursor.
    void insert(const std::string& character);
    void insertNewline();
    // Inserts the text's characters in turn; LF, CR and CR LF each start one new line.
    void insertText(std::string_view text);
    void deleteBackward();
    void deleteForward();
    void moveLeft();
    void moveRight();
    void moveUp();
    void moveDown();
    void moveHome();
    void moveEnd();
    void moveToStart();
    void deleteToLineStart();

    // The text in rows no wider than `width` columns (at least 1), broken at any character, and the
    // cursor's row and column among them.
    Layout layout(int width) const;
    // Moves `scroll` just far enough that the cursor's row is among the `height` rows shown.
    void scrollToCursor(int width, int height);

    bool operator==(const TextEditorState&) const = default;

private:
    Line& currentLine() { return lines[std::size_t(row)]; }
    int lineLength(int index) const { return int(lines[std::size_t(index)].size()); }
};

} // namespace tolvex
