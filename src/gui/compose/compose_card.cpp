/*
 * Paints its own background, a filled and outlined rounded rectangle, and schedules a repaint when
 * the watched theme value changes.
 */
#include "gui/compose/compose_card.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvex {

namespace {
constexpr double cornerRadius = 14;
} // namespace

ComposeCard::ComposeCard(QWidget* parent) : QWidget(parent) {
    ModelWatch::watch(this, [this] {
        (void)*ThemeSettings::shared().background;
        update();
    });
}

void ComposeCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 0.5 pen width, because a stroke is centred on its path: at width 100
    // the path runs from 0.25 to 99.75 and the stroke from 0 to 100.
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(shape, resolved(surfaceColor(ThemeSettings::shared()), this));
    painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
    painter.drawPath(shape);
}

} // namespace tolvex
