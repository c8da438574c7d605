// The app's fonts. Sizes are logical pixels; the rounded design is the same family (Inter when installed,
// else the desktop's sans serif). Main thread.
#pragma once

#include <QFont>

namespace tolvex {

QFont themeFont(double pixelSize, QFont::Weight weight = QFont::Normal);
QFont roundedFont(double pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace tolvex
