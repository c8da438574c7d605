/*
 * Sizes the button from its label and look, then paints it in layers: fill, border, focus ring,
 * text. The size hint and the painting share one look, so the padding added to the hint is the
 * padding taken off again around the text. The opacity is chosen before the first layer and so
 * dims them all.
 */
#include "gui/ai/pill_button.h"

#include "gui/theme/theme_colors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace tolvex {

PillButton::PillButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent), look_(std::move(look)) {
    setText(text);
    setAccessibleName(text);
    setFont(look_.font);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillButton::sizeHint() const {
    const QFontMetrics metrics(look_.font);
    // A 60 pixel label with 12 of padding on each side asks for 84.
    const int width = metrics.horizontalAdvance(text()) + look_.padding.left() + look_.padding.right();
    const int height = look_.height.value_or(metrics.height() + look_.padding.top() + look_.padding.bottom());
    return {width, height};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Tested before the pressed state, so a disabled button gets 0.5 whatever its down state.
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    } else if (isDown()) {
        painter.setOpacity(0.8);
    }
    // Half the border's 0.5 width: the stroke is centred on the path, so its outer half ends at
    // the widget's edge instead of being clipped.
    const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = look_.radius.value_or(shape.height() / 2);
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, look_.fill());
    if (look_.border) {
        painter.setPen(QPen(look_.border(), 0.5));
        painter.drawPath(path);
    }
    // The keyboard focus, as on the other controls of the app.
    if (hasFocus()) {
        QPainterPath ring;
        // Inset by half the 1.5 pen, so the ring stays within the shape; the radius shrinks by as
        // much to keep the corners parallel.
        ring.addRoundedRect(shape.adjusted(0.75, 0.75, -0.75, -0.75), radius - 0.75, radius - 0.75);
        painter.setPen(QPen(accentColor(this), 1.5));
        painter.drawPath(ring);
    }
    painter.setPen(look_.text());
    painter.setFont(look_.font);
    painter.drawText(rect().marginsRemoved(look_.padding), Qt::AlignCenter | Qt::TextSingleLine, text());
}

} // namespace tolvex
