/*
 * Runs the given function when the left button is released inside the row; a release outside it
 * goes to the base class instead.
 */
#include "gui/ai/click_row.h"

#include <QMouseEvent>

#include <utility>

namespace tolvex {

ClickRow::ClickRow(std::function<void()> clicked, QWidget* parent)
    : QWidget(parent), clicked_(std::move(clicked)) {
    setCursor(Qt::PointingHandCursor);
}

void ClickRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        clicked_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace tolvex
