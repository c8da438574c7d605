// An in-memory grid of terminal cells that a frame is drawn into, then turned into one block of terminal
// output. A plain value, copied on assignment; the drawing operations change it in place and accept
// positions partly or wholly outside the grid, touching only the cells inside it. Text is measured with
// TextWidth; characters of no width (control characters among them) are never stored, so a frame carries
// no sequences but its own.
#pragma once

#include "tui/style.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

class Canvas {
public:
    struct Cell {
        // One grapheme cluster, stored whole.
        std::string character = " ";
        Style style;
        // The right half of a double-width character; holds a space.
        bool continuation = false;

        bool operator==(const Cell&) const = default;
    };

    // Sizes below 1 become 1; every cell is a plain blank.
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<Cell>& cells() const { return cells_; }

    // Draws `text` from column x of row y, cut with "…" to `maxWidth` and to the room left in the row.
    // Returns the columns advanced, those left of the canvas included.
    int write(std::string_view text, int x, int y, std::optional<int> maxWidth = std::nullopt,
              const Style& style = Style::plain());
    void fill(int x, int y, int width, int height, const Style& style);
    // Marks a run of cells of row y: reverse as the style says, its background and bold when it has them.
    void highlight(int x, int y, int width, const Style& style);
    void verticalLine(int x, int y, int height, const Style& style);
    void horizontalLine(int x, int y, int width, const Style& style);

    // The cell at (x, y), which must lie inside the canvas.
    const Cell& cell(int x, int y) const { return cells_[std::size_t(y * width_ + x)]; }

    // The rows' characters without trailing white space, joined by line feeds.
    std::string plainText() const;
    // The whole frame as terminal output: every cell of every row, a style sequence where it changes.
    std::string ansiText() const;
    // The terminal output that turns `shown`, the frame on screen, into this one: only the runs of cells
    // that differ, each placed with a cursor move; empty when nothing differs. A frame of another size
    // is written whole (ansiText).
    std::string ansiTextSince(const Canvas& shown) const;

private:
    Cell& at(int x, int y) { return cells_[std::size_t(y * width_ + x)]; }

    int width_;
    int height_;
    std::vector<Cell> cells_;
};

} // namespace tolvex
