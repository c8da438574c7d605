// A blurred shadow of a rounded rectangle, rendered once per size, radius, blur and opacity and reused.
// Main thread.
#pragma once

#include <QPixmap>
#include <QSize>

namespace tolvex {

// The shadow image extends `blur` beyond the rectangle on every side.
QPixmap softShadow(QSize size, double cornerRadius, int blur, double opacity);

} // namespace tolvex
