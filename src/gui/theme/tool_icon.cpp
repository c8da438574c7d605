/*
 * Paints a toolbar icon from two flags, active and hovering. Whatever changes a flag only asks for
 * a repaint; colours and the icon's pixmap are looked up while painting.
 */
#include "gui/theme/tool_icon.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvex {

ToolIcon::ToolIcon(std::string systemImage, bool active, QWidget* parent)
    : QWidget(parent), systemImage_(std::move(systemImage)), active_(active) {
    setFixedSize(32, 28);
    setAttribute(Qt::WA_Hover);
    // The accent is read just to touch it inside the watch; its value is not kept, since painting
    // asks for the colour again.
    ModelWatch::watch(this, [this] {
        (void)*ThemeSettings::shared().accent;
        update();
    });
}

void ToolIcon::setActive(bool active) {
    active_ = active;
    update();
}

void ToolIcon::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void ToolIcon::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

void ToolIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), 8, 8);
    if (active_) {
        painter.fillPath(frame, accentTint(this));
    } else if (hovering_) {
        painter.fillPath(frame, resolved(hoverFillColor, this));
    }
    const QColor iconColor = active_ ? accentColor(this) : primaryText(this, 0.78);
    const QPixmap icon = SymbolRegistry::pixmap(systemImage_, 14, iconColor, devicePixelRatioF());
    if (!icon.isNull()) {
        // Centred in the frame: (32 - 14) / 2 = 9 across and (28 - 14) / 2 = 7 down. The source is
        // the whole pixmap in its own pixels.
        painter.drawPixmap(QRectF(9, 7, 14, 14), icon, QRectF(icon.rect()));
    }
}

} // namespace tolvex
