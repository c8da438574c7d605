/*
 * Keeps a view's geometry and mask in step with the card painted around it.
 */
#include "gui/reader/web/web_card_frame.h"

#include "gui/theme/hairline_box.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace tolvex {

void fitInWebCard(const QWidget& card, QWidget& view) {
    // A 100 by 80 card gives a 98 by 78 view at (1, 1), with corner radius 13 instead of 14.
    const QRect inside = card.rect().adjusted(1, 1, -1, -1);
    view.setGeometry(inside);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, inside.width(), inside.height()), webCardRadius - 1,
                           webCardRadius - 1);
    view.setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

void paintWebCard(QWidget& card) {
    paintHairlineBox(card, webCardRadius, Qt::white);
}

} // namespace tolvex
