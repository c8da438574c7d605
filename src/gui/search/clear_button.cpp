/*
 * Draws a 14 pixel symbol centred in a button fixed at 16 by 16, and darkens it while the button
 * is held down.
 */
#include "gui/search/clear_button.h"

#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>

namespace tolvex {

ClearButton::ClearButton(const QString& help, QWidget* parent) : QAbstractButton(parent) {
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(sizeHint());
}

void ClearButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The ink is worked out at each paint, so it follows the pressed state without being stored.
    const QColor ink = primaryText(this, isDown() ? 0.8 : 0.5);
    const QPixmap icon = SymbolRegistry::pixmap("xmark.circle.fill", 14, ink, devicePixelRatioF());
    if (!icon.isNull()) {
        painter.drawPixmap(QRectF(1, 1, 14, 14), icon, QRectF(icon.rect()));
    }
}

} // namespace tolvex
