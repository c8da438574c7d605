/*
 * Turns theme values into QColors for the look in effect and adjusts fills for white text. The
 * lightness of the application palette's window colour picks the light or dark half of a pair, and
 * the accent functions go through resolved() for that choice. Widget arguments are passed along,
 * but no colour depends on them.
 */
#include "gui/theme/theme_colors.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/theme/appearance.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tolvex {

bool isDarkLook(const QPalette& palette) {
    // Lightness runs from 0 to 255, so the middle divides the looks: a window of #202020 has 32
    // and counts as dark.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor qColor(const ThemeColor& color) {
    QColor out(color.red, color.green, color.blue);
    out.setAlphaF(static_cast<float>(color.opacity));
    return out;
}

// Widgets that were never shown keep an outdated copy of the application palette, and the look is set
// for the whole application, so the application's palette decides.
QColor resolved(const ColorPair& pair, const QWidget*) {
    return qColor(pair.resolved(isDarkLook(QApplication::palette())));
}

ColorPair platformAccent() {
    const QColor highlight = Appearance::instance().platformPalette().color(QPalette::Highlight);
    const ThemeColor color{static_cast<std::uint8_t>(highlight.red()),
                           static_cast<std::uint8_t>(highlight.green()),
                           static_cast<std::uint8_t>(highlight.blue()), 1.0};
    // Both halves are the same, so the platform's highlight comes out unchanged in either look.
    return {color, color};
}

QColor accentColor(AccentChoice accent, const QWidget* widget) {
    return resolved(color(accent, platformAccent()), widget);
}

QColor accentColor(const QWidget* widget) {
    return accentColor(*ThemeSettings::shared().accent, widget);
}

QColor accentTint(const QWidget* widget) {
    return resolved(selectionTint(*ThemeSettings::shared().accent, platformAccent()), widget);
}

namespace {

// Undoes the sRGB curve before weighting the channels; the weights add up to 1, so black gives 0
// and white 1. Alpha is ignored.
double luminance(const QColor& colour) {
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

} // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    // Putting the lighter one on top makes the order of arguments irrelevant; black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor whiteTextFill(const QColor& fill) {
    QColor darker = fill;
    // Each step divides the colour's value by 1.03, so a fill that already reaches 4.6 is returned
    // unchanged and others darken only as far as needed. The cap bounds the loop at a division by
    // about 3.3.
    for (int step = 0; step < 40 && contrastRatio(darker, Qt::white) < 4.6; ++step) {
        darker = darker.darker(103);
    }
    return darker;
}

QColor accentFill(const QWidget* widget) {
    return whiteTextFill(accentColor(widget));
}

QColor primaryText(const QWidget*, double opacity) {
    QColor text = QApplication::palette().color(QPalette::WindowText);
    // The opacity replaces the palette colour's own alpha rather than multiplying it.
    text.setAlphaF(static_cast<float>(opacity));
    return text;
}

} // namespace tolvex
