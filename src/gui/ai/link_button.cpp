/*
 * Draws just the text, leaving out the button's usual frame. The size is fixed once from the text
 * and font given, so a later setText would not resize it.
 */
#include "gui/ai/link_button.h"

#include "gui/theme/theme_colors.h"

#include <QFontMetrics>
#include <QPainter>

namespace tolvex {

LinkButton::LinkButton(const QString& text, const QFont& font, QWidget* parent) : QPushButton(text, parent) {
    setFont(font);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QFontMetrics metrics(font);
    setFixedSize(metrics.horizontalAdvance(text) + 4, metrics.height() + 2);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor color = accentColor(this);
    // Disabled is tested first, so it wins over pressed.
    if (!isEnabled()) {
        color.setAlphaF(0.4);
    } else if (isDown()) {
        color.setAlphaF(0.7);
    }
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace tolvex
