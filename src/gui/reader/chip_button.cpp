/*
 * Covers the whole tool button with a child Chip that supplies its look and its size, while the
 * button underneath keeps the clicks, the menu and the accessible name.
 */
#include "gui/reader/chip_button.h"

#include "gui/theme/chip.h"

#include <QPainter>

namespace tolvex {

ChipButton::ChipButton(const QString& text, std::optional<std::string> systemImage, const QColor& tint,
                       QWidget* parent)
    : QToolButton(parent), text_(text), chip_(new Chip(text, std::move(systemImage), tint, this)) {
    // The chip lies over the whole button, so without this it would take the presses itself.
    chip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAutoRaise(true);
}

QSize ChipButton::sizeHint() const {
    return chip_->sizeHint();
}

void ChipButton::paintEvent(QPaintEvent*) {
    // The chip draws the button; only a press shows on top of it.
    if (isDown()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 20));
        // Half the height as radius rounds the ends fully: a button 24 high gets corners of 12.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }
}

void ChipButton::resizeEvent(QResizeEvent* event) {
    QToolButton::resizeEvent(event);
    chip_->setGeometry(rect());
}

} // namespace tolvex
