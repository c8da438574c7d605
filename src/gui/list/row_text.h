// One line of text in a painted row: drawn cut to a width with an ellipsis, and measured the way it is
// drawn. Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;

namespace tolvex::RowText {

// Draws `text` with its baseline at `baseline`, cut to `width` with an ellipsis; gives the width drawn.
// `cut`, when given, tells whether the text had to be cut. Each text is shaped once, or twice when cut.
double draw(QPainter& painter, const QFont& font, const QColor& color, QString text, double x,
            double baseline, double width, bool alignRight = false, bool* cut = nullptr);

// The width `text` takes when drawn whole: given as the width to `draw`, it is never cut.
double width(const QString& text, const QFont& font);

} // namespace tolvex::RowText
