// A blurred shadow of a rounded rectangle, rendered once per size, radius, blur and opacity and reused.
// Main thread.
#pragma once

#include <QMargins>
#include <QPixmap>
#include <QSize>

class QPainter;
class QRect;

namespace tolvex {

// The shadow image extends `blur` beyond the rectangle on every side.
QPixmap softShadow(QSize size, double cornerRadius, int blur, double opacity);

// The shadow under a sheet or a panel over a window (30 blur, 14 down, black at 0.35), for `panel` in the
// painter's coordinates; it reaches sheetShadowReach beyond the panel.
void paintSheetShadow(QPainter& painter, const QRect& panel, double cornerRadius);
inline constexpr QMargins sheetShadowReach{30, 16, 30, 44};

} // namespace tolvex
