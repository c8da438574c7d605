// Where the parts of a message row go and how tall it is, from the density, the text size and which
// lines exist; line heights follow from the font sizes, so no text is measured. Positions are in points
// from the row's top-left corner. Pure; any thread.
#pragma once

#include "app/theme/list_density.h"
#include "app/theme/text_size.h"

#include <optional>

namespace tolvex {

struct MessageRowContent;

struct RowBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const RowBox&) const = default;
};

struct MessageRowLayout {
    static constexpr double horizontalPadding = 12;
    static constexpr double lineSpacing = 2;
    static constexpr double chipHeight = 18;
    static constexpr double chipLinePadding = 3;
    static constexpr double symbolSize = 10;
    static constexpr double unreadMarkSize = 8;

    double height = 0;
    // The avatar's picture and the whole block with its ring (5 points larger each way).
    RowBox avatar;
    RowBox avatarBlock;
    RowBox unreadMark;
    RowBox senderLine;
    RowBox subjectLine;
    std::optional<RowBox> previewLine;
    std::optional<RowBox> chipLine;
    // Font sizes of the sender, subject, preview, and of the count and date.
    double senderSize = 14;
    double subjectSize = 13;
    double previewSize = 12.5;
    double dateSize = 12;

    static double lineHeight(double fontSize);
    static double avatarSize(ListDensity density);
    static double verticalPadding(ListDensity density);
    // The height alone, as a list asks for it for every row.
    static double rowHeight(ListDensity density, TextSize size, bool ring, bool previewLine, bool chipLine);
    static MessageRowLayout make(ListDensity density, TextSize size, bool ring, double width,
                                 const MessageRowContent& content);
};

} // namespace tolvex
