/*
 * Fills a rounded rectangle and strokes the same path with the hairline colour, so fill and border
 * share one outline.
 */
#include "gui/theme/hairline_box.h"

#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tolvex {

void paintHairlineBox(QWidget& widget, double radius, const QColor& fill, double hairlineWidth) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset of 0.5 is half the default pen width, which puts the stroke's outer edge on the
    // widget's edge.
    shape.addRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(resolved(hairlineColor, &widget), hairlineWidth));
    painter.drawPath(shape);
}

} // namespace tolvex
