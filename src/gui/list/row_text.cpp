#include "gui/list/row_text.h"

#include <QCache>
#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <memory>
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

// A text as drawn in a font, cut to a width; a width below zero stands for the text measured whole.
struct LineKey {
    QString text;
    QFont font;
    double width;
    bool operator==(const LineKey&) const = default;
};

size_t qHash(const LineKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.width);
}

// A line as drawn: shaped, cut with an ellipsis when it had to be.
struct DrawnLine {
    std::optional<ShapedLine> shaped;
    bool cut = false;
};

// The lines drawn and measured lately: rows drawn again (a repaint, a scroll back) shape nothing.
QCache<LineKey, DrawnLine>& drawnLines() {
    static QCache<LineKey, DrawnLine> lines(4000);
    return lines;
}

QCache<LineKey, double>& measuredWidths() {
    static QCache<LineKey, double> widths(4000);
    return widths;
}

DrawnLine* shapedToFit(const QFont& font, QString text, double width) {
    LineKey key{text, font, width};
    if (DrawnLine* const known = drawnLines().object(key)) {
        return known;
    }
    auto line = std::make_unique<DrawnLine>();
    // No glyph is narrower than a fifth of the font's size: what lies beyond can never show.
    const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const auto fitting = static_cast<qsizetype>(width / (std::max(1.0, size) * 0.2)) + 2;
    bool truncated = false;
    if (text.size() > fitting) {
        text.truncate(text.at(fitting - 1).isHighSurrogate() ? fitting - 1 : fitting);
        truncated = true;
    }
    std::optional<ShapedLine>& shaped = line->shaped;
    shaped.emplace(text, font);
    if (truncated || shaped->line.naturalTextWidth() > width) {
        line->cut = true;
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
    DrawnLine* const made = line.get();
    drawnLines().insert(std::move(key), line.release());
    return made;
}

} // namespace

double draw(QPainter& painter, const QFont& font, const QColor& color, QString text, double x,
            double baseline, double width, bool alignRight, bool* cut) {
    if (cut != nullptr) {
        *cut = false;
    }
    if (width <= 0 || text.isEmpty()) {
        return 0;
    }
    DrawnLine* const line = shapedToFit(font, std::move(text), width);
    if (cut != nullptr) {
        *cut = line->cut;
    }
    const std::optional<ShapedLine>& shaped = line->shaped;
    const double drawn = std::min(width, shaped->line.naturalTextWidth());
    painter.setPen(color);
    const double left = alignRight ? x + width - drawn : x;
    shaped->layout.draw(&painter, QPointF(left, baseline - shaped->line.ascent()));
    return drawn;
}

double width(const QString& text, const QFont& font) {
    if (text.isEmpty()) {
        return 0;
    }
    LineKey key{text, font, -1};
    if (const double* const known = measuredWidths().object(key)) {
        return *known;
    }
    const double measured = ShapedLine(text, font).line.naturalTextWidth();
    measuredWidths().insert(std::move(key), new double(measured));
    return measured;
}

} // namespace tolvex::RowText
