// Turns the palette's light and dark pairs into QColors for the look in effect (the application palette's
// window colour tells light from dark). Main thread.
#pragma once

#include "app/theme/accent_choice.h"
#include "app/theme/color_pair.h"

#include <QColor>

class QPalette;
class QWidget;

namespace tolvex {

bool isDarkLook(const QPalette& palette);
QColor qColor(const ThemeColor& color);
// `widget` is where it is drawn (any may be null).
QColor resolved(const ColorPair& pair, const QWidget* widget);
// The platform's highlight colour, used for the system accent in both looks.
ColorPair platformAccent();
// The current accent of ThemeSettings::shared() and its selection tint.
QColor accentColor(const QWidget* widget);
QColor accentTint(const QWidget* widget);
QColor accentColor(AccentChoice accent, const QWidget* widget);
// The look's primary text colour at `opacity`.
QColor primaryText(const QWidget* widget, double opacity);

} // namespace tolvex
