// The face of a rounded box: `fill` in a rounded rectangle with a hairline just inside its edge. Call from
// the widget's paint event. Main thread.
#pragma once

#include <QColor>

class QWidget;

namespace tolvex {

void paintHairlineBox(QWidget& widget, double radius, const QColor& fill, double hairlineWidth = 1);

} // namespace tolvex
