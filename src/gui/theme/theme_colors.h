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
// The WCAG contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& first, const QColor& second);
// `fill` darkened just enough for white text on it to pass 4.5:1, with a margin for rounding (unchanged
// when it does already): the fill of the accent buttons that carry white labels.
QColor whiteTextFill(const QColor& fill);
// The current accent as a fill under white text.
QColor accentFill(const QWidget* widget);
// The look's primary text colour at `opacity`.
QColor primaryText(const QWidget* widget, double opacity);

} // namespace tolvex
