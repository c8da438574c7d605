/*
 * Holds a terminal frame as a grid of styled cells and turns it into text. The drawing methods
 * clip to the grid and change cells in place, so later drawing covers earlier drawing. A
 * double-width character takes two cells, its own and a continuation cell to the right, which the
 * output methods skip. ansiText writes the whole frame, while ansiTextSince compares it with an
 * earlier canvas and writes only the runs that differ.
 */
#include "tui/canvas.h"

#include "platform/utf8_repair.h"
#include "store/text/direction_controls.h"
#include "store/text/grapheme_clusters.h"
#include "store/text/text_width.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace tolvex {

// Sizes below 1 become 1, so the grid has at least one cell. cells_ is sized from the clamped
// width_ and height_, which therefore must be declared before it in the class.
Canvas::Canvas(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      cells_(std::size_t(width_) * std::size_t(height_)) {}

// Returns the columns the text advanced, counting those left of the grid: "hello" at x = -2 on a
// wide enough canvas draws "llo" from column 0 and returns 5.
int Canvas::write(std::string_view text, int x, int y, std::optional<int> maxWidth, const Style& style) {
    if (y < 0 || y >= height_ || x >= width_)
        return 0;
    const int room = width_ - x;
    const int limit = maxWidth ? std::min(*maxWidth, room) : room;
    if (limit < 1)
        return 0;
    // Invalid bytes would reach the terminal as they are: draw them as U+FFFD.
    std::string valid;
    appendRepairedUtf8(valid, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const std::string fitted = TextWidth::truncate(valid, limit);

    int column = x;
    for (auto character : GraphemeClusters::split(fitted)) {
        // A direction control would turn the rest of the line around on the terminal.
        if (directionControlLength(character) > 0)
            character = "\xEF\xBF\xBD";
        const int characterWidth = TextWidth::characterWidth(character);
        // A cluster without width has no cell of its own, so it is dropped.
        if (characterWidth == 0)
            continue;
        // The limit is checked again because the replacement above comes after the text was
        // fitted.
        if (column + characterWidth > x + limit)
            break;
        if (column >= 0) {
            at(column, y) = Cell{character, style, false};
            if (characterWidth == 2 && column + 1 < width_)
                at(column + 1, y) = Cell{" ", style, true};
        }
        column += characterWidth;
    }
    return column - x;
}

void Canvas::fill(int x, int y, int width, int height, const Style& style) {
    // Clamping both ends cuts the rectangle to the grid: x = -2 with width 5 fills columns 0 to 2.
    for (int row = std::max(y, 0); row < std::min(y + height, height_); ++row) {
        for (int column = std::max(x, 0); column < std::min(x + width, width_); ++column)
            at(column, row) = Cell{" ", style, false};
    }
}

void Canvas::highlight(int x, int y, int width, const Style& style) {
    if (y < 0 || y >= height_)
        return;
    for (int column = std::max(x, 0); column < std::min(x + width, width_); ++column) {
        // Characters stay as they are. Reverse is taken over whether on or off, a background only
        // when one is given, and bold is only ever added.
        Style& marked = at(column, y).style;
        marked.reverse = style.reverse;
        if (style.background)
            marked.background = style.background;
        if (style.bold)
            marked.bold = true;
    }
}

void Canvas::verticalLine(int x, int y, int height, const Style& style) {
    if (x < 0 || x >= width_)
        return;
    for (int row = std::max(y, 0); row < std::min(y + height, height_); ++row)
        at(x, row) = Cell{"\u2502", style, false};
}

void Canvas::horizontalLine(int x, int y, int width, const Style& style) {
    if (y < 0 || y >= height_)
        return;
    for (int column = std::max(x, 0); column < std::min(x + width, width_); ++column)
        at(column, y) = Cell{"\u2500", style, false};
}

std::string Canvas::plainText() const {
    std::string text;
    for (int row = 0; row < height_; ++row) {
        std::string line;
        for (int column = 0; column < width_; ++column) {
            const Cell& current = cell(column, row);
            // The blank in a continuation cell is a placeholder; copying it would put a space
            // after each double-width character.
            if (!current.continuation)
                line += current.character;
        }
        // Trailing white space, as whole clusters (cells hold spaces and drawn characters).
        auto characters = GraphemeClusters::split(line);
        while (!characters.empty() && GraphemeClusters::isWhiteSpace(characters.back()))
            characters.pop_back();
        // Line feeds go between rows, so the text does not end with one of its own.
        if (row > 0)
            text += '\n';
        for (const auto& character : characters)
            text += character;
    }
    return text;
}

std::string Canvas::ansiText() const {
    std::string frame = "\x1b[H";
    frame.reserve(cells_.size() * 2);
    // Empty at first, so the first cell's style is written whatever the terminal had before. After
    // that a style is written only when it changes, so sgr() has to describe the full style rather
    // than a difference.
    std::optional<Style> written;
    for (int row = 0; row < height_; ++row) {
        // Each row is addressed directly, so a row does not depend on where the cursor stopped in
        // the one before. Terminal rows and columns count from 1.
        frame += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (int column = 0; column < width_; ++column) {
            const Cell& current = cell(column, row);
            if (current.continuation)
                continue;
            if (!written || *written != current.style) {
                frame += current.style.sgr();
                written = current.style;
            }
            frame += current.character;
        }
    }
    frame += "\x1b[0m";
    return frame;
}

// `shown` must be what the terminal displays now, since equal cells are not sent again. The result
// is empty when the frames are equal.
std::string Canvas::ansiTextSince(const Canvas& shown) const {
    if (shown.width_ != width_ || shown.height_ != height_)
        return ansiText();
    // Runs closer than this are joined: rewriting a few equal cells is shorter than a cursor move.
    constexpr int joinedGap = 4;
    std::string frame;
    std::optional<Style> written;
    for (int row = 0; row < height_; ++row) {
        int column = 0;
        while (column < width_) {
            if (cell(column, row) == shown.cell(column, row)) {
                ++column;
                continue;
            }
            // A run starts on a whole character: the left half of a double-width one on either frame.
            int start = column;
            if (start > 0 && (cell(start, row).continuation || shown.cell(start, row).continuation))
                --start;
            int end = column + 1;
            int equal = 0;
            // Changes at columns 3 and 6 make one run: end is 4, two equal cells are counted, then
            // the change at 6 moves end to 7. With changes at 3 and 8, four equal cells stop the
            // search and end stays 4.
            while (end + equal < width_ && equal < joinedGap) {
                if (cell(end + equal, row) == shown.cell(end + equal, row)) {
                    ++equal;
                } else {
                    end += equal + 1;
                    equal = 0;
                }
            }
            // The right half of a double-width character goes with it.
            if (end < width_ && (cell(end, row).continuation || shown.cell(end, row).continuation))
                ++end;

            frame += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(start + 1) + "H";
            // The column where the terminal's cursor is expected, which can run ahead of k.
            int at = start;
            for (int k = start; k < end; ++k) {
                const Cell& current = cell(k, row);
                if (current.continuation)
                    continue;
                // A double-width character whose right half was drawn over leaves the terminal's cursor
                // one column further than the grid: place it again.
                if (at != k)
                    frame += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(k + 1) + "H";
                // `written` lasts across runs and rows, because moving the cursor does not change
                // the terminal's current style.
                if (!written || *written != current.style) {
                    frame += current.style.sgr();
                    written = current.style;
                }
                frame += current.character;
                at = k + TextWidth::characterWidth(current.character);
            }
            // end is past the column where the run was found, so the scan moves forward each time.
            column = end;
        }
    }
    // An unchanged frame stays empty; otherwise the reset keeps the last style from colouring
    // later output.
    if (!frame.empty())
        frame += "\x1b[0m";
    return frame;
}

} // namespace tolvex
