/*
 * A checkable sidebar button for one settings pane that paints itself entirely: tint, symbol, then
 * title. The fill, symbol colour and title weight are worked out from selected() at each paint, so
 * none of them is stored.
 */
#include "gui/settings/settings_sidebar_row.h"

#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QPainter>
#include <QPainterPath>

namespace tolvex {

SettingsSidebarRow::SettingsSidebarRow(SettingsPane pane, bool selected, QWidget* parent)
    : QAbstractButton(parent), pane_(pane) {
    setCheckable(true);
    setChecked(selected);
    setText(QString::fromStdString(paneTitle(pane)));
    // The length is passed along with the data, so the bytes need not end in a null.
    setObjectName(QStringLiteral("pane:%1").arg(
        QString::fromUtf8(rawValue(pane).data(), static_cast<int>(rawValue(pane).size()))));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(32);
}

QColor SettingsSidebarRow::fill() const {
    return selected() ? accentTint(this) : QColor(Qt::transparent);
}

QColor SettingsSidebarRow::symbolColor() const {
    return selected() ? accentColor(this) : primaryText(this, 0.55);
}

QFont SettingsSidebarRow::titleFont() const {
    return themeFont(13.5, selected() ? QFont::DemiBold : QFont::Medium);
}

void SettingsSidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(shape, fill());
    }
    const QPixmap symbol = SymbolRegistry::pixmap(paneSymbol(pane_), 15, symbolColor(), devicePixelRatioF());
    const QSizeF size = symbol.deviceIndependentSize();
    // Centres the symbol in a slot 22 wide that starts at 10, using its size in logical pixels. A
    // 15 by 15 symbol in the 32 high row lands at x 13.5, y 8.5.
    painter.drawPixmap(QPointF(10 + (22 - size.width()) / 2, (height() - size.height()) / 2), symbol);
    painter.setFont(titleFont());
    painter.setPen(palette().color(QPalette::WindowText));
    // The title starts at 42, past the slot and a gap of 10, and leaves 10 free on the right: a
    // row 200 wide gives it 148, ending at 190.
    painter.drawText(QRectF(10 + 22 + 10, 0, width() - 52, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

} // namespace tolvex
