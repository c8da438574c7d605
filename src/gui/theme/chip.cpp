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
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize Chip::sizeHint() const {
    const QFontMetricsF metrics(themeFont(captionSize));
    const double icon = systemImage_ ? iconSize + 4 : 0;
    return {qCeil(8 + icon + metrics.horizontalAdvance(text_) + 8), qCeil(3 + metrics.height() + 3)};
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, resolved(fieldFillColor, this));
    double x = 8;
    if (systemImage_) {
        const QPixmap icon = SymbolRegistry::pixmap(*systemImage_, iconSize, tint_, devicePixelRatioF());
        if (!icon.isNull()) {
            painter.drawPixmap(QRectF(x, (height() - iconSize) / 2.0, iconSize, iconSize), icon,
                               QRectF(icon.rect()));
        }
        x += iconSize + 4;
    }
    painter.setFont(themeFont(captionSize));
    painter.setPen(tint_);
    const QRectF textArea(x, 0, width() - x - 8, height());
    const QString shown = painter.fontMetrics().elidedText(text_, Qt::ElideRight, qFloor(textArea.width()));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace tolvex
