/*
 * Paints a circular icon button by hand and runs a stored action on a click. setActive() and the
 * theme watch only ask for a repaint; paintEvent() reads the colours and the icon anew each time,
 * so there is nothing else to refresh.
 */
#include "gui/theme/round_icon_button.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/focus_ring.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>

namespace tolvex {

RoundIconButton::RoundIconButton(RunLoop& loop, std::string systemImage, const QString& help, bool active,
                                 bool tipAbove, Tip::Anchor tipAnchor, std::function<void()> action,
                                 QWidget* parent)
    : QAbstractButton(parent), systemImage_(std::move(systemImage)), active_(active),
      tip_(Tip::attach(this, loop, help, tipAbove, tipAnchor)) {
    setFixedSize(34, 34);
    setAccessibleName(help);
    setCursor(Qt::ArrowCursor);
    // The action may be empty, in which case a click does nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) {
            action();
        }
    });
    ModelWatch::watch(this, [this] {
        // The two values are read only so that the watch notes them; paintEvent() fetches its
        // colours itself.
        const ThemeSettings& theme = ThemeSettings::shared();
        (void)*theme.accent;
        (void)*theme.background;
        update();
    });
}

void RoundIconButton::setActive(bool active) {
    active_ = active;
    update();
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 34, 34);
    painter.setPen(Qt::NoPen);
    painter.setBrush(active_ ? accentTint(this) : resolved(surfaceColor(ThemeSettings::shared()), this));
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
    // A 0.5 pen inset by 0.25 keeps its outer edge on the circle.
    painter.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
    const QColor iconColor = active_ ? accentColor(this) : primaryText(this, 0.75);
    const QPixmap icon = SymbolRegistry::pixmap(systemImage_, 14, iconColor, devicePixelRatioF());
    if (!icon.isNull()) {
        // (34 − 14) / 2 = 10 centres the icon. The source rectangle is in device pixels: at a
        // ratio of 2, a 28 × 28 pixmap is drawn into 14 × 14.
        painter.drawPixmap(QRectF(10, 10, 14, 14), icon, QRectF(icon.rect()));
    }
    if (hasFocus()) {
        // A radius of 17, half the side, turns the rounded rectangle into a circle.
        paintFocusRing(painter, circle, 17, this);
    }
}

} // namespace tolvex
