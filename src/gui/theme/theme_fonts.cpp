/*
 * Makes fonts from sizes in logical pixels; the family is looked up on the first call and kept for
 * the rest of the process.
 */
#include "gui/theme/theme_fonts.h"

#include <QFontDatabase>

namespace tolvex {

QFont themeFont(double pixelSize, QFont::Weight weight) {
    static const QString family = QFontDatabase::hasFamily(QStringLiteral("Inter"))
                                      ? QStringLiteral("Inter")
                                      : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont font(family);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // QFont holds whole pixel sizes only, so a fractional size goes in as points instead: 11.5
    // becomes 8.625.
    if (pixelSize != qRound(pixelSize)) {
        font.setPointSizeF(pixelSize * 72.0 / 96.0);
    }
    font.setWeight(weight);
    return font;
}

QFont roundedFont(double pixelSize, QFont::Weight weight) {
    return themeFont(pixelSize, weight);
}

} // namespace tolvex
