/*
 * Fills its whole rectangle with a rounded shape whose radius is half the height, and turns a left
 * button release inside the widget into a call of `clicked`.
 */
#include "gui/compose/capsule.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace tolvex {

Capsule::Capsule(std::function<QColor()> fill, QWidget* parent) : QWidget(parent), fill_(std::move(fill)) {}

void Capsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = rect();
    const double radius = shape.height() / 2;
    QPainterPath path;
    path.addRoundedRect(shape, radius, radius);
    painter.fillPath(path, fill_());
}

void Capsule::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the bounds calls nothing, so a press can be abandoned by dragging away.
    // Other releases go to QWidget, which ignores them and so lets the parent have them.
    if (clicked && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace tolvex
