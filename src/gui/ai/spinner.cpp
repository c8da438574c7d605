/*
 * Draws a three-quarter arc and turns it 30 degrees at each tick of an 80 ms timer, a full turn in
 * 12 ticks or 0.96 s. Show and hide events start and stop the timer; the angle is kept, so the arc
 * resumes where it stopped.
 */
#include "gui/ai/spinner.h"

#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QTimer>

namespace tolvex {

Spinner::Spinner(int size, QWidget* parent) : QWidget(parent), size_(size), timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("spinner"));
    setFixedSize(size, size);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Size 16 gives a width of 2; size 8 would give 1 and is raised to 1.5.
    QPen pen(primaryText(this, 0.55), qMax(1.5, size_ / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double inset = pen.widthF();
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt counts arcs in sixteenths of a degree, counterclockwise, so the negated start turns the
    // arc clockwise.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

} // namespace tolvex
