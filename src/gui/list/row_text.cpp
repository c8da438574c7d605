#include "gui/list/row_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <optional>

namespace tolvex::RowText {
namespace {

// One line of `text` in `font`, shaped once.
struct ShapedLine {
    ShapedLine(const QString& text, const QFont& font) : layout(text, font) {
        layout.setCacheEnabled(true);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        line = layout.createLine();
        layout.endLayout();
    }
    QTextLayout layout;
    QTextLine line;
};

} // namespace

double draw(QPainter& painter, const QFont& font, const QColor& color, QString text, double x,
            double baseline, double width, bool alignRight, bool* cut) {
    if (cut != nullptr) {
        *cut = false;
    }
    if (width <= 0 || text.isEmpty()) {
        return 0;
    }
    // No glyph is narrower than a fifth of the font's size: what lies beyond can never show.
    const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const auto fitting = static_cast<qsizetype>(width / (std::max(1.0, size) * 0.2)) + 2;
    bool truncated = false;
    if (text.size() > fitting) {
        text.truncate(text.at(fitting - 1).isHighSurrogate() ? fitting - 1 : fitting);
        truncated = true;
    }
    std::optional<ShapedLine> shaped(std::in_place, text, font);
    if (truncated || shaped->line.naturalTextWidth() > width) {
        if (cut != nullptr) {
            *cut = true;
        }
        const QString ellipsis(QChar(0x2026));
        const double ellipsisWidth = QFontMetricsF(font).horizontalAdvance(ellipsis);
        const int keep =
            shaped->line.xToCursor(std::max(0.0, width - ellipsisWidth), QTextLine::CursorBetweenCharacters);
        QString shortened = text.left(keep);
        while (!shortened.isEmpty() && shortened.back().isSpace()) {
            shortened.chop(1);
        }
        shaped.emplace(shortened + ellipsis, font);
    }
    const double drawn = std::min(width, shaped->line.naturalTextWidth());
    painter.setPen(color);
    const double left = alignRight ? x + width - drawn : x;
    shaped->layout.draw(&painter, QPointF(left, baseline - shaped->line.ascent()));
    return drawn;
}

double width(const QString& text, const QFont& font) {
    return text.isEmpty() ? 0 : ShapedLine(text, font).line.naturalTextWidth();
}

} // namespace tolvex::RowText
