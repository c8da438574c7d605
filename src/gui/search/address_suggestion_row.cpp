/*
 * Paints one suggestion as a single line of text pieces laid from left to right, each taking its
 * room from what the earlier ones left. The button's own text is set as well, but painting does
 * not use it: paintEvent() builds the pieces from the stored suggestion. Both the constructor and
 * the painting choose between name and address through hasName().
 */
#include "gui/search/address_suggestion_row.h"

#include "app/theme/palette.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tolvex {

namespace {

constexpr double textSize = 12.5;
constexpr int symbolSize = 13;
constexpr double spacing = 6;

// An empty name is treated like an absent one, so the row falls back to the address.
bool hasName(const AddressSuggestion& suggestion) {
    return suggestion.name && !suggestion.name->empty();
}

} // namespace

AddressSuggestionRow::AddressSuggestionRow(AddressSuggestion suggestion, QWidget* parent)
    : QAbstractButton(parent), suggestion_(std::move(suggestion)) {
    // Reads the member, because the parameter has already been moved from.
    const QString shown =
        QString::fromStdString(hasName(suggestion_) ? *suggestion_.name : suggestion_.address);
    setText(QStringLiteral("From ") + shown);
    setAccessibleName(QStringLiteral("From ") + shown);
    setToolTip(QString::fromStdString(suggestion_.address));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The width of 200 is only a hint, since the Expanding policy lets the row stretch. The height
// must use the same font size as the painting.
QSize AddressSuggestionRow::sizeHint() const {
    const QFontMetricsF metrics(themeFont(textSize));
    return {200, qCeil(5 + metrics.height() + 5)};
}

void AddressSuggestionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, resolved(softFillColor, this));
    }
    const QColor secondary = primaryText(this, 0.55);
    const QColor primary = primaryText(this, 1.0);
    const QFont font = themeFont(textSize);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    double x = 8;
    const double right = width() - 8;
    const QPixmap icon =
        SymbolRegistry::pixmap("person.crop.circle", symbolSize, secondary, devicePixelRatioF());
    if (!icon.isNull()) {
        painter.drawPixmap(QRectF(x, (height() - symbolSize) / 2.0, symbolSize, symbolSize), icon,
                           QRectF(icon.rect()));
    }
    // The text starts at 8 + 13 + 6 = 27 even when the icon is null.
    x += symbolSize + spacing;
    // Each call moves x past what it drew, so the order of calls is the order on screen. Once x
    // reaches the right margin, the remaining pieces are dropped.
    auto draw = [&](const QString& text, const QColor& color, Qt::TextElideMode mode) {
        if (x >= right) {
            return;
        }
        const QString shown = metrics.elidedText(text, mode, right - x);
        painter.setPen(color);
        painter.drawText(QRectF(x, 0, right - x, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        x += metrics.horizontalAdvance(shown) + spacing;
    };
    draw(QStringLiteral("From"), secondary, Qt::ElideRight);
    if (hasName(suggestion_)) {
        draw(QString::fromStdString(*suggestion_.name), primary, Qt::ElideRight);
        // Shortening in the middle keeps the end of the address, and so its domain, in view.
        draw(QString::fromStdString(suggestion_.address), secondary, Qt::ElideMiddle);
    } else {
        draw(QString::fromStdString(suggestion_.address), primary, Qt::ElideRight);
    }
}

} // namespace tolvex
