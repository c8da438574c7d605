// A colour as a style sheet writes it, its opacity included ("rgba(r, g, b, a)"). Pure.
#pragma once

#include <QColor>
#include <QString>

namespace tolvex {

QString styleSheetColor(const QColor& colour);

} // namespace tolvex
