/*
 * Computes the height of a message row and the boxes of its parts from font sizes and fixed
 * measures. The text column and the avatar block are measured separately, and the taller one plus
 * the padding sets the height. The quick height query and the full layout share these measures, so
 * they must keep using the same helpers, or rows would get a height that does not fit their
 * content.
 */
#include "gui/logic/message_row_layout.h"

#include "gui/logic/message_row_content.h"

#include <algorithm>
#include <cmath>

namespace tolvex {
namespace {

// Heights of the text lines and their sum with the spacing between them. A preview or chip height
// of 0 means that the line is absent.
struct Column {
    double sender = 0;
    double subject = 0;
    double preview = 0;
    double chip = 0;
    double total = 0;
};

// At a scale of 1 the sender takes 18 and the subject 17, which makes 37 with the spacing of 2. A
// preview adds 2 + 16 and gives 55; a chip line adds 2 + 21 and gives 78.
Column column(TextSize size, bool previewLine, bool chipLine) {
    const double s = scale(size);
    Column made;
    made.sender = MessageRowLayout::lineHeight(14 * s);
    made.subject = MessageRowLayout::lineHeight(13 * s);
    made.total = made.sender + MessageRowLayout::lineSpacing + made.subject;
    if (previewLine) {
        made.preview = MessageRowLayout::lineHeight(12.5 * s);
        made.total += MessageRowLayout::lineSpacing + made.preview;
    }
    if (chipLine) {
        made.chip = MessageRowLayout::chipLinePadding + MessageRowLayout::chipHeight;
        made.total += MessageRowLayout::lineSpacing + made.chip;
    }
    return made;
}

double blockSize(ListDensity density, bool ring) {
    return MessageRowLayout::avatarSize(density) + (ring ? 5 : 0);
}

} // namespace

// Rounded up to whole points: a font size of 13 gives 16.25 and thus 17.
double MessageRowLayout::lineHeight(double fontSize) {
    return std::ceil(fontSize * 1.25);
}

double MessageRowLayout::avatarSize(ListDensity density) {
    return density == ListDensity::compact ? 26 : 40;
}

double MessageRowLayout::verticalPadding(ListDensity density) {
    return density == ListDensity::compact ? 6 : 10;
}

double MessageRowLayout::rowHeight(ListDensity density, TextSize size, bool ring, bool previewLine,
                                   bool chipLine) {
    const bool compact = density == ListDensity::compact;
    const Column lines = column(size, previewLine && !compact, chipLine && !compact);
    return 2 * verticalPadding(density) + std::max(blockSize(density, ring), lines.total);
}

MessageRowLayout MessageRowLayout::make(ListDensity density, TextSize size, bool ring, double width,
                                        const MessageRowContent& content) {
    const bool compact = density == ListDensity::compact;
    const double s = scale(size);
    const Column lines =
        column(size, content.hasPreviewLine() && !compact, content.hasChipLine() && !compact);
    const double block = blockSize(density, ring);
    const double padding = verticalPadding(density);
    const double inner = std::max(block, lines.total);

    MessageRowLayout layout;
    layout.height = 2 * padding + inner;
    layout.senderSize = 14 * s;
    layout.subjectSize = 13 * s;
    layout.previewSize = 12.5 * s;
    layout.dateSize = 12 * s;

    // Comfortable rows align their parts at the top, compact ones centre them.
    const double blockTop = compact ? padding + (inner - block) / 2 : padding;
    // The taller part starts at the padding and the other is centred beside it. For the compact
    // row of 49, the avatar block starts at 6 + (37 - 26) / 2 = 11.5 and the column at 6.
    const double columnTop = compact ? padding + (inner - lines.total) / 2 : padding;
    // Half of the 5 points that the ring adds to the block, which centres the picture in it.
    const double ringInset = ring ? 2.5 : 0;
    layout.avatarBlock = {horizontalPadding, blockTop, block, block};
    layout.avatar = {horizontalPadding + ringInset, blockTop + ringInset, avatarSize(density),
                     avatarSize(density)};
    // Subtracting 12 cancels the horizontal padding, so the mark starts at the row's left edge; 4
    // is half the mark's size.
    layout.unreadMark = {horizontalPadding - 12, blockTop + avatarSize(density) / 2 - 4, unreadMarkSize,
                         unreadMarkSize};

    const double spacing = compact ? 10 : 12;
    const double left = horizontalPadding + block + spacing;
    // A row too narrow for the avatar gets a width of 0, not a negative one. A comfortable row of
    // 300 without a ring has left = 64 and 224 for the text.
    const double columnWidth = std::max(0.0, width - left - horizontalPadding);
    double y = columnTop;
    layout.senderLine = {left, y, columnWidth, lines.sender};
    y += lines.sender + lineSpacing;
    layout.subjectLine = {left, y, columnWidth, lines.subject};
    y += lines.subject;
    // From here y advances by the same amounts that were summed into the column's total, so both
    // must change together.
    if (lines.preview > 0) {
        y += lineSpacing;
        layout.previewLine = RowBox{left, y, columnWidth, lines.preview};
        y += lines.preview;
    }
    if (lines.chip > 0) {
        // The chip line's measured height of 21 includes 3 points of padding above the chips, so
        // the box itself starts lower and is 18 high.
        y += lineSpacing + chipLinePadding;
        layout.chipLine = RowBox{left, y, columnWidth, chipHeight};
    }
    return layout;
}

} // namespace tolvex
