/*
 * Writes red, green and blue as whole numbers from 0 to 255 and opacity as a fraction from 0 to 1.
 */
#include "gui/compose/style_sheet_color.h"

namespace tolvex {

QString styleSheetColor(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

} // namespace tolvex
