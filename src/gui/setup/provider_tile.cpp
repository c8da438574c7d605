/*
 * Draws a fixed-size provider button by hand and leaves clicks, focus and keyboard activation to
 * QAbstractButton. Painting asks fill(), markColor() and markSymbol() for the look each time, so
 * the only state the tile changes after construction is the hover flag, which the enter and leave
 * handlers set before they request a repaint. The button's text is the provider title, and it
 * supplies both the name and the letter on marks that have no symbol.
 */
#include "gui/setup/provider_tile.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tolvex {

ProviderTile::ProviderTile(MailProvider provider, QWidget* parent)
    : QAbstractButton(parent), provider_(provider) {
    setFixedSize(132, 92);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const QString title = QString::fromStdString(providerTitle(provider));
    setText(title);
    setAccessibleName(QStringLiteral("Add a %1 account").arg(title));
}

QColor ProviderTile::fill() const {
    return resolved(hovering_ ? hoverFillColor : surfaceColor(ThemeSettings::shared()), this);
}

// The colour follows the provider's position in allMailProviders, passed through paletteIndex with
// the palette's size, so reordering that list changes which tile gets which colour.
QColor ProviderTile::markColor() const {
    const auto position = std::find(allMailProviders.begin(), allMailProviders.end(), provider_);
    const auto index = static_cast<std::int64_t>(position - allMailProviders.begin());
    return resolved(palette::accountPalette[paletteIndex(index, palette::accountPalette.size())], this);
}

std::optional<std::string> ProviderTile::markSymbol() const {
    switch (provider_) {
    case MailProvider::icloud:
        return "icloud.fill";
    case MailProvider::other:
        return "at";
    default:
        return std::nullopt;
    }
}

void ProviderTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the frame: its 1-point line is inset by half a point.
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(card, fill());
    painter.setPen(QPen(resolved(hairlineColor, this), 1));
    painter.drawPath(card);

    const QFont titleFont = themeFont(13, QFont::Medium);
    const int titleHeight = QFontMetrics(titleFont).height();
    // Centres mark, 9-point gap and title as one block. With a title 17 points high the block is
    // 64, so in the 92-point tile the mark starts at 14 and the title at 14 + 38 + 9 = 61.
    const int top = (height() - (38 + 9 + titleHeight)) / 2;
    const QRectF mark((width() - 38) / 2.0, top, 38, 38);
    QPainterPath markShape;
    markShape.addRoundedRect(mark, 10, 10);
    painter.fillPath(markShape, markColor());
    if (const std::optional<std::string> symbol = markSymbol()) {
        const QPixmap glyph = SymbolRegistry::pixmap(*symbol, 16, Qt::white, devicePixelRatioF());
        // The pixmap is rendered for the screen's pixel ratio, so its logical size, not its pixel
        // size, has to centre it on the mark.
        const QSizeF size = glyph.deviceIndependentSize();
        painter.drawPixmap(
            QPointF(mark.center().x() - size.width() / 2, mark.center().y() - size.height() / 2), glyph);
    } else {
        painter.setPen(Qt::white);
        painter.setFont(roundedFont(18, QFont::Bold));
        painter.drawText(mark, Qt::AlignCenter, text().left(1));
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(titleFont);
    painter.drawText(QRectF(0, mark.bottom() + 9, width(), titleHeight), Qt::AlignCenter, text());
}

void ProviderTile::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ProviderTile::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace tolvex
