/*
 * Measures and paints a small capsule label. The widget's size hint and painting go through the
 * static sizeFor and paint, so rows that draw chips without a widget get the same result. Both
 * functions lay out padding, icon and text with the same numbers and have to be changed together.
 */
#include "gui/theme/chip.h"

#include "app/theme/palette.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tolvex {
namespace {

constexpr int iconSize = 10;
constexpr double captionSize = 10.0;

} // namespace

Chip::Chip(const QString& text, std::optional<std::string> systemImage, const QColor& tint, QWidget* parent)
    : QWidget(parent), text_(text), systemImage_(std::move(systemImage)), tint_(tint) {
    // The chip may be squeezed below its hint, where the text is elided, but does not grow beyond
    // it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize Chip::sizeHint() const {
    const QSizeF size = sizeFor(text_, systemImage_.has_value());
    // Rounded up, so the widget is not narrower than its text needs.
    return {qCeil(size.width()), qCeil(size.height())};
}

QSizeF Chip::sizeFor(const QString& text, bool withImage) {
    const QFontMetricsF metrics(themeFont(captionSize));
    const double icon = withImage ? iconSize + 4 : 0;
    // Text 40 wide takes 8 + 40 + 8 = 56, or 70 with an icon and its gap of 4.
    return {8 + icon + metrics.horizontalAdvance(text) + 8, 3 + metrics.height() + 3};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), text_, systemImage_, tint_, this);
}

void Chip::paint(QPainter& painter, const QRectF& box, const QString& text,
                 const std::optional<std::string>& systemImage, const QColor& tint, const QWidget* widget) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2.0, box.height() / 2.0);
    painter.fillPath(capsule, resolved(fieldFillColor, widget));
    double x = box.left() + 8;
    if (systemImage) {
        // The symbol is requested at the screen's pixel ratio and its whole pixmap drawn into 10
        // by 10 points, which keeps it sharp; without a widget the ratio is 1.
        const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : 1;
        const QPixmap icon = SymbolRegistry::pixmap(*systemImage, iconSize, tint, ratio);
        if (!icon.isNull()) {
            painter.drawPixmap(QRectF(x, box.top() + (box.height() - iconSize) / 2.0, iconSize, iconSize),
                               icon, QRectF(icon.rect()));
        }
        // Advances even when the symbol gave no pixmap, because sizeFor has already counted the
        // space.
        x += iconSize + 4;
    }
    painter.setFont(themeFont(captionSize));
    painter.setPen(tint);
    // What is left after the icon and the right padding: in a box 70 wide with an icon, 70 - 22 -
    // 8 = 40.
    const QRectF textArea(x, box.top(), box.right() - x - 8, box.height());
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, qFloor(textArea.width()));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter.restore();
}

} // namespace tolvex
