/*
 * Edits text held as lines of grapheme clusters, with the cursor kept as row and col that index
 * straight into those lines. The edits and moves leave row on an existing line and col between 0
 * and that line's length, and the next call relies on this because the indexing is unchecked.
 * Wrapped rows are not stored: layout works them out afresh on each call, and scrollToCursor takes
 * the cursor's visual row from it. Edits leave scroll alone, so scrollToCursor has to run after
 * them to bring the cursor back into view.
 */
#include "tui/text_editor_state.h"

#include "store/text/grapheme_clusters.h"
#include "store/text/text_width.h"

#include <algorithm>

namespace tolvex {

namespace {

// Unlike the constructor, this also counts a lone "\r" as a break.
bool isLineBreak(const std::string& character) {
    return character == "\n" || character == "\r" || character == "\r\n";
}

} // namespace

TextEditorState::TextEditorState(std::string_view text) {
    // The member initializer has already put one empty line here; left in place, it would stand
    // above the parsed text.
    lines.clear();
    Line line;
    // "\r\n" is one cluster, so it breaks a line once; a lone "\r" stays part of its line.
    for (auto& character : GraphemeClusters::split(text)) {
        if (character == "\n" || character == "\r\n") {
            lines.push_back(std::move(line));
            // A moved-from vector has no specified content, so it is emptied before reuse.
            line.clear();
        } else {
            line.push_back(std::move(character));
        }
    }
    // The last line has no break after it. Pushing it here gives one line for empty text and two
    // for "a\n".
    lines.push_back(std::move(line));
}

std::string TextEditorState::text() const {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += '\n';
        for (const auto& character : lines[i])
            joined += character;
    }
    return joined;
}

void TextEditorState::insert(const std::string& character) {
    if (isLineBreak(character)) {
        insertNewline();
        return;
    }
    Line& line = currentLine();
    line.insert(line.begin() + col, character);
    ++col;
}

void TextEditorState::insertNewline() {
    Line& line = currentLine();
    // The tail is copied before the erase, which would destroy it.
    Line rest(line.begin() + col, line.end());
    line.erase(line.begin() + col, line.end());
    // This may reallocate lines, so the reference `line` must not be used after it.
    lines.insert(lines.begin() + row + 1, std::move(rest));
    ++row;
    col = 0;
}

void TextEditorState::insertText(std::string_view text) {
    for (const auto& character : GraphemeClusters::split(text))
        insert(character);
}

void TextEditorState::deleteBackward() {
    if (col > 0) {
        Line& line = currentLine();
        line.erase(line.begin() + col - 1);
        --col;
    } else if (row > 0) {
        // The line is moved out while row still points at it; the erase then removes its empty
        // shell.
        Line moved = std::move(currentLine());
        lines.erase(lines.begin() + row);
        --row;
        // Taken before the append, so the cursor lands on the seam: joining "cd" onto "ab" leaves
        // col at 2.
        col = lineLength(row);
        Line& above = currentLine();
        above.insert(above.end(), moved.begin(), moved.end());
    }
}

void TextEditorState::deleteForward() {
    Line& line = currentLine();
    if (col < int(line.size())) {
        line.erase(line.begin() + col);
    } else if (row + 1 < int(lines.size())) {
        Line next = std::move(lines[std::size_t(row + 1)]);
        lines.erase(lines.begin() + row + 1);
        Line& joined = currentLine();
        joined.insert(joined.end(), next.begin(), next.end());
    }
}

void TextEditorState::moveLeft() {
    if (col > 0) {
        --col;
    } else if (row > 0) {
        --row;
        col = lineLength(row);
    }
}

void TextEditorState::moveRight() {
    if (col < lineLength(row)) {
        ++col;
    } else if (row + 1 < int(lines.size())) {
        ++row;
        col = 0;
    }
}

void TextEditorState::moveUp() {
    if (row > 0) {
        --row;
        // The old column is not remembered: going from col 8 to a line of 3 characters gives 3,
        // and moving back stays at 3.
        col = std::min(col, lineLength(row));
    } else {
        col = 0;
    }
}

void TextEditorState::moveDown() {
    if (row + 1 < int(lines.size())) {
        ++row;
        col = std::min(col, lineLength(row));
    } else {
        col = lineLength(row);
    }
}

void TextEditorState::moveHome() {
    col = 0;
}

void TextEditorState::moveEnd() {
    col = lineLength(row);
}

void TextEditorState::moveToStart() {
    row = 0;
    col = 0;
}

void TextEditorState::deleteToLineStart() {
    Line& line = currentLine();
    line.erase(line.begin(), line.begin() + col);
    col = 0;
}

// Fills each row until the next character no longer fits. At width 4, "abcdef" gives "abcd" and
// "ef", and a cursor at col 4 is reported at row 1, column 0, not behind the "d".
TextEditorState::Layout TextEditorState::layout(int width) const {
    const int w = std::max(width, 1);
    Layout result;
    for (int index = 0; index < int(lines.size()); ++index) {
        const Line& line = lines[std::size_t(index)];
        const bool cursorLine = index == row;
        if (line.empty()) {
            if (cursorLine) {
                result.cursorRow = int(result.rows.size());
                result.cursorColumn = 0;
            }
            result.rows.emplace_back();
            continue;
        }
        std::string current;
        int currentWidth = 0;
        for (int i = 0; i < int(line.size()); ++i) {
            const int cw = TextWidth::characterWidth(line[std::size_t(i)]);
            const bool cursorHere = cursorLine && i == col;
            if (currentWidth + cw > w) {
                result.rows.push_back(std::move(current));
                current.clear();
                currentWidth = 0;
                if (cursorHere) {
                    // The full row has just been pushed, so the size is the index of the row this
                    // character starts.
                    result.cursorRow = int(result.rows.size());
                    result.cursorColumn = 0;
                }
            } else if (cursorHere) {
                result.cursorRow = int(result.rows.size());
                result.cursorColumn = currentWidth;
            }
            current += line[std::size_t(i)];
            currentWidth += cw;
        }
        result.rows.push_back(std::move(current));
        // The loop never visits the place behind the last character. If the last row is full, an
        // empty one is added for the cursor: "abcd" at width 4 gives a second row. Only the
        // cursor's line does this, so the number of rows can change as the cursor moves.
        if (cursorLine && col >= int(line.size())) {
            if (currentWidth < w) {
                result.cursorRow = int(result.rows.size()) - 1;
                result.cursorColumn = currentWidth;
            } else {
                result.rows.emplace_back();
                result.cursorRow = int(result.rows.size()) - 1;
                result.cursorColumn = 0;
            }
        }
    }
    return result;
}

void TextEditorState::scrollToCursor(int width, int height) {
    // With height 5 and scroll 0, a cursor on row 7 gives scroll 3, showing rows 3 to 7.
    const int r = layout(width).cursorRow;
    if (r < scroll)
        scroll = r;
    if (r >= scroll + height)
        scroll = r - height + 1;
}

} // namespace tolvex
