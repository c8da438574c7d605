#include "gui/reader/web/web_card_frame.h"

#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace tolvex {

namespace {

constexpr double radius = 14;

} // namespace

void fitInWebCard(const QWidget& card, QWidget& view) {
    const QRect inside = card.rect().adjusted(1, 1, -1, -1);
    view.setGeometry(inside);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, inside.width(), inside.height()), radius - 1, radius - 1);
    view.setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

void paintWebCard(QWidget& card) {
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, Qt::white);
    painter.setPen(QPen(resolved(hairlineColor, &card), 1));
    painter.drawPath(shape);
}

} // namespace tolvex
