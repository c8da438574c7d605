/*
 * Paints a row of dots and repaints when setCurrent() moves the accent; the size is fixed at
 * construction from the dot count.
 */
#include "gui/setup/step_dots.h"

#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>

namespace tolvex {

StepDots::StepDots(int count, QWidget* parent) : QWidget(parent), count_(count) {
    setFixedSize(sizeHint());
}

void StepDots::setCurrent(int index, const QString& label) {
    current_ = index;
    setAccessibleName(label);
    update();
}

QSize StepDots::sizeHint() const {
    return {count_ * 6 + (count_ - 1) * 7, 6};
}

void StepDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int index = 0; index < count_; ++index) {
        painter.setBrush(index == current_ ? accentColor(this) : resolved(hairlineColor, this));
        // Dots start 6 + 7 = 13 points apart; of five, the last spans 52 to 58, the width
        // sizeHint() gives.
        painter.drawEllipse(QRectF(index * 13, 0, 6, 6));
    }
}

} // namespace tolvex
