/*
 * Takes the item at index 0 until none is left; a taken item belongs to the caller, so each is
 * deleted here.
 */
#include "gui/ai/clear_layout.h"

#include <QWidget>

namespace tolvex {

void clearLayout(QLayout* layout) {
    while (QLayoutItem* const item = layout->takeAt(0)) {
        if (QWidget* const widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* const inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

} // namespace tolvex
