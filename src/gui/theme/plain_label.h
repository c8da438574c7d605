// Small labels the card views build their rows from. Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

#include <string>

namespace tolvex {

// A plain-text label in `font` and `color`.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

// A square label showing the symbol `name` at `size` in `color`.
QLabel* symbolLabel(const std::string& name, int size, const QColor& color, QWidget* parent);

} // namespace tolvex
