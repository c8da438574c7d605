/*
 * Keeps the chips in a horizontal layout that ends in one stretch, inside a scroll area of fixed
 * height. The stretch holds the chips to the left and is the layout's last item throughout; `add`,
 * `clear` and `chips` all count on it.
 */
#include "gui/compose/chip_row.h"

#include <QHBoxLayout>

namespace tolvex {

ChipRow::ChipRow(const QMargins& margins, int spacing, int height, QWidget* parent)
    : QScrollArea(parent), holder_(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    row_ = new QHBoxLayout(holder_);
    row_->setContentsMargins(margins);
    row_->setSpacing(spacing);
    row_->addStretch(1);
    // The layout is set before this call, as QScrollArea requires. The call makes the scroll area
    // own the holder and turns on its background filling, so the flag can only be cleared
    // afterwards.
    setWidget(holder_);
    // The scroll area fills what it is given; the card shows through instead.
    holder_->setAutoFillBackground(false);
    setFixedHeight(height);
}

void ChipRow::add(QWidget* chip) {
    // Inserted just before the stretch: with three chips the count is 4 and the new one goes to
    // position 3.
    row_->insertWidget(row_->count() - 1, chip);
}

void ChipRow::clear() {
    // Stops at the stretch, so each item taken here holds a chip.
    while (row_->count() > 1) {
        QLayoutItem* const item = row_->takeAt(0);
        // Hidden at once, because the deletion waits for the event loop. The layout item is
        // separate from its widget and is freed here.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
}

std::vector<QWidget*> ChipRow::chips() const {
    std::vector<QWidget*> found;
    for (int index = 0; index < row_->count(); ++index) {
        if (QWidget* const chip = row_->itemAt(index)->widget()) {
            found.push_back(chip);
        }
    }
    return found;
}

} // namespace tolvex
