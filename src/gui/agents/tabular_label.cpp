/*
 * Draws a text one character at a time, giving each digit a cell as wide as the font's widest
 * digit and other characters their own advance. sizeHint adds up the same widths that paintEvent
 * steps through, so the two must change together, or the text gets clipped or leaves a gap.
 */
#include "gui/agents/tabular_label.h"

#include <QFontMetrics>
#include <QPainter>

namespace tolvex {

TabularLabel::TabularLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TabularLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

int TabularLabel::digitWidth() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = qMax(widest, metrics.horizontalAdvance(QChar(digit)));
    }
    return widest;
}

QSize TabularLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    int width = 0;
    // With digits at most 8 wide and a colon 3 wide, "12:34" takes 4 * 8 + 3 = 35.
    for (const QChar character : text_) {
        width += character.isDigit() ? digitWidth() : metrics.horizontalAdvance(character);
    }
    return {width, metrics.height()};
}

void TabularLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_.isValid() ? color_ : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const int cell = digitWidth();
    int left = 0;
    for (const QChar character : text_) {
        const int advance = character.isDigit() ? cell : metrics.horizontalAdvance(character);
        // Centring puts a narrow 1 in the middle of its cell.
        painter.drawText(QRect(left, 0, advance, height()), Qt::AlignHCenter | Qt::AlignVCenter,
                         QString(character));
        left += advance;
    }
}

} // namespace tolvex
