/*
 * Paints a pill-shaped button by hand; the constructor sets title and font, and both the size hint
 * and the painting read them back, so the two agree on the room the title needs.
 */
#include "gui/setup/capsule_button.h"

#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvex {

CapsuleButton::CapsuleButton(const QString& title, bool prominent, QWidget* parent)
    : QAbstractButton(parent), prominent_(prominent) {
    setText(title);
    setFont(themeFont(14, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize CapsuleButton::sizeHint() const {
    // Leaves 26 on each side of the title: a title 80 wide asks for 132 by 40.
    return {QFontMetrics(font()).horizontalAdvance(text()) + 2 * 26, 40};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accentFill(this);
    if (!prominent_) {
        fill.setAlphaF(0.35);
    }
    QPainterPath capsule;
    // Half the height as radius keeps the ends round at whatever height a layout gives.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, fill);
    if (isDown()) {
        painter.fillPath(capsule, QColor(0, 0, 0, 30));
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace tolvex
