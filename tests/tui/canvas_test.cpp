/*
 * Checks how a canvas places text, fills and lines in its cells, and which bytes it emits to show
 * them on a terminal. Small frames are compared byte for byte. Updates between two frames are
 * instead replayed on `ScreenModel`, a small terminal that starts with the old frame's cells and
 * must end up showing the new ones. That leaves the canvas free to choose its cursor moves, as
 * long as the screen comes out right and the update stays short.
 */
#include "tui/canvas.h"

#include "store/text/grapheme_clusters.h"
#include "store/text/text_width.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tolvex {
namespace {

Style boldCyan() {
    Style style;
    style.bold = true;
    style.foreground = Style::Color::cyan;
    return style;
}

TEST(Canvas, SizesBelowOneBecomeOne) {
    // Each dimension is raised by itself: 3 by 0 becomes 3 by 1, not 1 by 1. Cell (0, 0) therefore
    // exists on any canvas.
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{-4, -1}, std::pair{3, 0}}) {
        const Canvas canvas(width, height);
        EXPECT_EQ(canvas.width(), std::max(width, 1));
        EXPECT_EQ(canvas.height(), 1);
        EXPECT_EQ(canvas.cells().size(), std::size_t(canvas.width()));
        EXPECT_EQ(canvas.cell(0, 0), Canvas::Cell{});
    }
}

TEST(Canvas, WriteClipsAndTruncates) {
    // The cases cover clipping at both sides, a wide character with one column left, rows outside
    // the canvas, and unsafe input. Control characters vanish but the printable text after them
    // stays: an escape followed by "[31m" leaves "[31m" as four ordinary characters. A broken
    // UTF-8 byte becomes U+FFFD, and a leading zero-width joiner is dropped.
    const struct {
        int width;
        std::string text;
        int x;
        int y;
        // Limits the columns from `x` onward, the ellipsis included: "hello" with a limit of 3
        // gives "he" and the ellipsis. A limit of 0 writes nothing.
        std::optional<int> maxWidth;
        // Trailing blanks are left out of the expected text, because `plainText` trims them: "c"
        // in six columns reads back as "c".
        std::string row;
        // Columns the text moved across, which include those cut off at the left: "abc" at -2
        // shows one character but counts 3. A row outside the canvas counts 0.
        int advanced;
    } cases[] = {
        {6, "hello", 3, 0, std::nullopt, "   he\u2026", 3},
        {6, "abc", -2, 0, std::nullopt, "c", 3},
        {6, "\u4E2D", 5, 0, std::nullopt, "     \u2026", 1},
        {6, "\u4E2D", 0, 0, std::nullopt, "\u4E2D", 2},
        {6, "hello", 0, 0, 0, "", 0},
        {6, "hello", 0, 1, std::nullopt, "", 0},
        {6, "hello", 0, -1, std::nullopt, "", 0},
        {6, "hello", 6, 0, std::nullopt, "", 0},
        {6, "hello", 1, 0, 3, " he\u2026", 3},
        {6, "\x1b\x07\u0085\u009b", 0, 0, std::nullopt, "", 0},
        {9, "a\x1b[31mb\u009b2Jc", 0, 0, std::nullopt, "a[31mb2Jc", 9},
        {6, "\u200Dx", 0, 0, std::nullopt, "x", 1},
        {6, "a\xC3z", 0, 0, std::nullopt, "a\uFFFDz", 3},
        // Direction controls would turn what follows around ("gpj.exe" shown as "exe.jpg").
        {9, "a\u202Egpj.exe", 0, 0, std::nullopt, "a\uFFFDgpj.exe", 9},
        {9, "\u2066x\u2069\u200F\u061C", 0, 0, std::nullopt, "\uFFFDx\uFFFD\uFFFD\uFFFD", 5},
    };
    for (const auto& c : cases) {
        Canvas canvas(c.width, 1);
        EXPECT_EQ(canvas.write(c.text, c.x, c.y, c.maxWidth), c.advanced) << c.text << " at " << c.x;
        EXPECT_EQ(canvas.plainText(), c.row) << c.text << " at " << c.x;
        // Only the frame's own sequences: "\x1b[H", one per row, the style and the final reset.
        const std::string frame = canvas.ansiText();
        EXPECT_EQ(frame.find("\x1b[31m"), std::string::npos);
        // These two bytes are U+009B in UTF-8, a single character that terminals may take as the
        // start of a control sequence, just like an escape followed by "[".
        EXPECT_EQ(frame.find("\xC2\x9B"), std::string::npos);
        EXPECT_EQ(frame.find('\x07'), std::string::npos);
        EXPECT_EQ(frame.find("\u202E"), std::string::npos);
    }
}

TEST(Canvas, WideCharacterTakesACellAndAContinuation) {
    Canvas canvas(3, 1);
    canvas.write("\u4E2D", 0, 0, std::nullopt, boldCyan());
    EXPECT_EQ(canvas.cell(0, 0), (Canvas::Cell{"\u4E2D", boldCyan(), false}));
    // The second half holds a blank with the same style and is marked as a continuation, so
    // drawing code can skip it.
    EXPECT_EQ(canvas.cell(1, 0), (Canvas::Cell{" ", boldCyan(), true}));
    EXPECT_EQ(canvas.cell(2, 0), Canvas::Cell{});
    // No byte is written for the continuation cell, since the terminal moves two columns for the
    // wide character. The blank after the reset is the third cell; writing one for the second as
    // well would push the row out of line.
    EXPECT_EQ(canvas.ansiText(), "\x1b[H\x1b[1;1H\x1b[0;1;36m\u4E2D\x1b[0m \x1b[0m");
}

TEST(Canvas, FramesByteForByte) {
    // Cursor positions count from 1, so row 0 of the canvas starts at "1;1".
    EXPECT_EQ(Canvas(2, 1).ansiText(), "\x1b[H\x1b[1;1H\x1b[0m  \x1b[0m");

    // A style carried from the end of one row into the next is not written again.
    Canvas carried(2, 2);
    carried.write("ab", 0, 0, std::nullopt, boldCyan());
    carried.write("cd", 0, 1, std::nullopt, boldCyan());
    EXPECT_EQ(carried.ansiText(), "\x1b[H\x1b[1;1H\x1b[0;1;36mab\x1b[2;1Hcd\x1b[0m");

    Canvas changing(3, 2);
    changing.write("a", 1, 0);
    changing.write("b", 0, 1, std::nullopt, boldCyan());
    // The second row shows a style change in mid-row: the bold cyan "b" is followed by a reset
    // before its two plain blanks, or they would take on its style.
    EXPECT_EQ(changing.ansiText(), "\x1b[H\x1b[1;1H\x1b[0m a \x1b[2;1H\x1b[0;1;36mb\x1b[0m  \x1b[0m");
    EXPECT_EQ(changing.plainText(), " a\nb");
}

// Each sequence starts with 0, which clears what was set before, so a style never depends on the
// one shown earlier. Gray uses the bright range, 90 for text and 100 for background, while the
// other colours here use 30 and 40 upward.
TEST(Style, SelectGraphicRendition) {
    Style gray;
    gray.background = Style::Color::gray;
    Style everything;
    everything.bold = everything.dim = everything.italic = everything.underline = everything.reverse = true;
    everything.foreground = Style::Color::gray;
    everything.background = Style::Color::black;
    Style redOnWhite;
    redOnWhite.foreground = Style::Color::red;
    redOnWhite.background = Style::Color::white;
    const std::pair<Style, std::string> cases[] = {
        {Style::plain(), "\x1b[0m"},   {boldCyan(), "\x1b[0;1;36m"},
        {gray, "\x1b[0;100m"},         {everything, "\x1b[0;1;2;3;4;7;90;40m"},
        {redOnWhite, "\x1b[0;31;47m"},
    };
    for (const auto& [style, sequence] : cases)
        EXPECT_EQ(style.sgr(), sequence);

    EXPECT_EQ(Style::fromRaw(8), Style::Color::gray);
    EXPECT_EQ(Style::fromRaw(0), Style::Color::black);
    // Raw values come from outside the enum, so one past gray and a negative number must give no
    // colour rather than an invalid one.
    EXPECT_EQ(Style::fromRaw(9), std::nullopt);
    EXPECT_EQ(Style::fromRaw(-1), std::nullopt);
}

TEST(Canvas, HighlightKeepsWhatTheStyleDoesNotSet) {
    Style marked;
    marked.reverse = true;
    marked.underline = true;
    marked.background = Style::Color::blue;
    Canvas canvas(4, 2);
    canvas.write("abcd", 0, 0, std::nullopt, marked);

    // Reverse always takes the highlight's value, so it is switched off here. The blue background
    // stays because the highlight names none, and the underline stays as well.
    Style plainHighlight; // reverse off, no background, not bold
    // Starting at -1 with width 3 covers columns -1, 0 and 1. The part off the canvas still uses
    // up width, so "c" in column 2 is untouched.
    canvas.highlight(-1, 0, 3, plainHighlight);
    Style expected = marked;
    expected.reverse = false;
    EXPECT_EQ(canvas.cell(0, 0), (Canvas::Cell{"a", expected, false}));
    EXPECT_EQ(canvas.cell(1, 0), (Canvas::Cell{"b", expected, false}));
    EXPECT_EQ(canvas.cell(2, 0), (Canvas::Cell{"c", marked, false}));

    Style grayBold;
    grayBold.bold = true;
    grayBold.background = Style::Color::gray;
    // Columns 2 to 11 are asked for and clipped to 2 and 3. Here the highlight has a background,
    // so gray replaces blue.
    canvas.highlight(2, 0, 10, grayBold);
    Style grayed = marked;
    grayed.bold = true;
    grayed.reverse = false;
    grayed.background = Style::Color::gray;
    EXPECT_EQ(canvas.cell(3, 0), (Canvas::Cell{"d", grayed, false}));
    canvas.highlight(0, 2, 4, grayBold); // outside: nothing
    EXPECT_EQ(canvas.cell(0, 1), Canvas::Cell{});
}

TEST(Canvas, FillAndLinesClipToTheCanvas) {
    Style blue;
    blue.background = Style::Color::blue;
    Canvas canvas(4, 3);
    canvas.write("wxyz", 0, 0);
    // Covers columns -1 to 1 and rows -1 to 0, which leaves cells 0 and 1 of the first row.
    // Filling also erases their characters, "w" and "x".
    canvas.fill(-1, -1, 3, 2, blue);
    EXPECT_EQ(canvas.cell(1, 0), (Canvas::Cell{" ", blue, false}));
    EXPECT_EQ(canvas.cell(2, 0).character, "y");
    canvas.fill(0, 0, 0, 5, Style::plain()); // no width: nothing
    EXPECT_EQ(canvas.cell(0, 0).style, blue);

    // Rows -5 to 2 are asked for, so all three rows get the line, and it overwrites the "z" in
    // column 3.
    canvas.verticalLine(3, -5, 8, Style::plain());
    // Columns -2 to 1 are asked for, so two cells are drawn. The next two lines lie wholly
    // outside, at column 4 and row -1, and must leave no trace.
    canvas.horizontalLine(-2, 2, 4, Style::plain());
    canvas.verticalLine(4, 0, 3, Style::plain());
    canvas.horizontalLine(0, -1, 4, Style::plain());
    EXPECT_EQ(canvas.plainText(), "  y\u2502\n   \u2502\n\u2500\u2500 \u2502");
}

// A terminal screen that takes cursor moves, styles and text as a terminal does, down to a wide
// character that loses one half: its other half becomes a blank.
class ScreenModel {
public:
    // Starts from the cells of the frame the terminal is taken to show, so text that an update
    // fails to erase remains visible.
    explicit ScreenModel(const Canvas& shown) : width_(shown.width()), cells_(shown.cells()) {}

    void apply(const std::string& output) {
        std::size_t k = 0;
        while (k < output.size()) {
            if (output[k] == '\x1b') {
                // Skips the escape and "[" and looks for the letter that ends the sequence. The
                // output must use just these endings, since the result is not checked. Sequences
                // ending in h, l or J are passed over without effect.
                const std::size_t end = output.find_first_of("HmhlJ", k + 2);
                const std::string parameters = output.substr(k + 2, end - k - 2);
                if (output[end] == 'H') {
                    const std::size_t semicolon = parameters.find(';');
                    // Turns one-based positions into zero-based ones: "2;5H" gives row 1, column
                    // 4, and a bare "H" goes to the top left.
                    row_ = parameters.empty() ? 0 : std::stoi(parameters.substr(0, semicolon)) - 1;
                    column_ =
                        semicolon == std::string::npos ? 0 : std::stoi(parameters.substr(semicolon + 1)) - 1;
                } else if (output[end] == 'm') {
                    // Replaces the current style instead of merging with it, which fits because
                    // the canvas starts each style sequence with 0.
                    sgr_ = "\x1b[" + parameters + "m";
                }
                k = end + 1;
                continue;
            }
            // Plain text runs up to the next escape or the end of the output. It is split into
            // grapheme clusters, so a base character and its combining marks land in one cell.
            const std::size_t next = std::min(output.find('\x1b', k), output.size());
            for (const std::string& character : GraphemeClusters::split(output.substr(k, next - k)))
                put(character);
            k = next;
        }
    }

    // Where the screen differs from the frame, as "column,row"; empty when it shows the frame.
    std::string differenceFrom(const Canvas& frame) const {
        for (int y = 0; y < frame.height(); ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                const Canvas::Cell& wanted = frame.cell(x, y);
                const Canvas::Cell& shown = cells_[std::size_t(y * width_ + x)];
                // For the second half of a wide character just the flag is compared, since its
                // blank is never drawn. Styles are compared by their sequences, which is what a
                // terminal gets to see.
                if (wanted.continuation != shown.continuation ||
                    (!wanted.continuation &&
                     (wanted.character != shown.character || wanted.style.sgr() != shown.style.sgr())))
                    return std::to_string(x) + "," + std::to_string(y);
            }
        }
        return {};
    }

private:
    Canvas::Cell& at(int x) { return cells_[std::size_t(row_ * width_ + x)]; }

    void put(const std::string& character) {
        const int width = TextWidth::characterWidth(character);
        // A character that does not fit in the rest of the row is dropped and the cursor stays;
        // nothing wraps to the next row.
        if (column_ + width > width_)
            return;
        // Must run before the new cells are stored, while the old continuation marks can still be
        // read. With a wide character in columns 2 and 3, writing "a" at 3 blanks column 2, and
        // writing it at 2 blanks column 3.
        for (int x = column_; x < column_ + width; ++x) {
            if (at(x).continuation && x > 0)
                at(x - 1) = Canvas::Cell{" ", at(x - 1).style, false};
            if (x + 1 < width_ && at(x + 1).continuation)
                at(x + 1) = Canvas::Cell{" ", at(x + 1).style, false};
        }
        at(column_) = Canvas::Cell{character, styleOf(sgr_), false};
        if (width == 2)
            at(column_ + 1) = Canvas::Cell{" ", styleOf(sgr_), true};
        column_ += width;
    }

    // The style whose sequence is `sgr` among the few the cases use.
    static Style styleOf(const std::string& sgr) {
        for (const Style& style : {Style::plain(), boldCyan()}) {
            if (style.sgr() == sgr)
                return style;
        }
        // Any sequence other than plain or bold cyan is taken as reverse. A case that uses a
        // further style must be added here, or its cells would be compared with the wrong one.
        Style reverse;
        reverse.reverse = true;
        return reverse;
    }

    int width_;
    std::vector<Canvas::Cell> cells_;
    int row_ = 0;
    int column_ = 0;
    std::string sgr_ = "\x1b[0m";
};

TEST(Canvas, ChangesSinceTheShownFrameBringTheScreenToTheNewOne) {
    Style reverse;
    reverse.reverse = true;
    // Each frame is drawn from scratch on the same base text, so nothing from `before` carries
    // over into the `after` frame. The update has to erase it.
    const auto frame = [](const std::function<void(Canvas&)>& draw) {
        Canvas canvas(12, 3);
        canvas.write("Inbox", 0, 0, std::nullopt, boldCyan());
        canvas.write("Trip photos", 0, 1);
        draw(canvas);
        return canvas;
    };
    const struct {
        const char* what;
        std::function<void(Canvas&)> before;
        std::function<void(Canvas&)> after;
    } cases[] = {
        {"one character", [](Canvas&) {}, [](Canvas& c) { c.write("\u2691", 11, 1); }},
        {"a style only", [](Canvas&) {}, [&](Canvas& c) { c.highlight(0, 1, 12, reverse); }},
        {"narrow over wide", [](Canvas& c) { c.write("\u4E2D\u6587", 2, 2); },
         [](Canvas& c) { c.write("ab", 3, 2); }},
        {"wide over narrow", [](Canvas& c) { c.write("abcd", 2, 2); },
         [](Canvas& c) { c.write("\u4E2D", 3, 2); }},
        {"wide shifted by one", [](Canvas& c) { c.write("\u4E2D\u6587", 2, 2); },
         [](Canvas& c) { c.write(" \u4E2D\u6587", 2, 2); }},
        {"far apart", [](Canvas&) {},
         [](Canvas& c) {
             // Changes at both ends of one row and in the middle of another need separate cursor
             // moves. Column 11 is the last one, so the right edge is covered too.
             c.write("x", 0, 2);
             c.write("y", 11, 2);
             c.write("z", 6, 0);
         }},
    };
    for (const auto& c : cases) {
        const Canvas shown = frame(c.before);
        const Canvas next = frame(c.after);
        ScreenModel screen(shown);
        // The new frame is the receiver and the one on the screen is the argument; swapped, the
        // update would lead back to the old frame.
        const std::string changes = next.ansiTextSince(shown);
        screen.apply(changes);
        EXPECT_EQ(screen.differenceFrom(next), "") << c.what;
        // A full redraw would also bring the screen to the right state, so the length is checked:
        // an update must take less than half the bytes of the whole frame.
        EXPECT_LT(changes.size(), next.ansiText().size() / 2) << c.what;
        EXPECT_EQ(next.ansiTextSince(next), "") << c.what;
    }

    // Another size: the frame whole.
    const Canvas small(4, 2);
    // Cells of frames with different sizes do not correspond, so the result must equal the
    // complete output of `ansiText`.
    EXPECT_EQ(frame([](Canvas&) {}).ansiTextSince(small), frame([](Canvas&) {}).ansiText());
}

} // namespace
} // namespace tolvex
