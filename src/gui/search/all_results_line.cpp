/*
 * Paints a full-width line with a magnifier at the left, a label after it and the name of a key at
 * the right edge. The label lives in the button's own text, which setLabel() writes and
 * paintEvent() reads back, so there is no second copy to keep in step. The key is placed first and
 * the label gets the room that remains.
 */
#include "gui/search/all_results_line.h"

#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetricsF>
#include <QPainter>

namespace tolvex {

namespace {

constexpr double labelSize = 13;
constexpr double captionSize = 10;
constexpr int symbolSize = 12;
constexpr double symbolFrame = 18;
constexpr double padX = 16;
constexpr double padY = 11;

} // namespace

AllResultsLine::AllResultsLine(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Sets the accessible name along with the text, so screen readers follow each change of the label.
void AllResultsLine::setLabel(const QString& label) {
    setText(label);
    setAccessibleName(label);
    update();
}

// Only the label's font decides the height; the smaller key caption is centred within it.
QSize AllResultsLine::sizeHint() const {
    const QFontMetricsF metrics(themeFont(labelSize));
    return {300, qCeil(padY + metrics.height() + padY)};
}

void AllResultsLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = primaryText(this, 0.55);
    if (hasFocus()) {
        painter.setPen(QPen(accentColor(this), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 7, 7);
    }
    const QPixmap icon =
        SymbolRegistry::pixmap("magnifyingglass", symbolSize, secondary, devicePixelRatioF());
    if (!icon.isNull()) {
        // The 12 pixel symbol is centred in an 18 pixel frame, so it starts at 16 + 3 = 19.
        painter.drawPixmap(QRectF(padX + (symbolFrame - symbolSize) / 2, (height() - symbolSize) / 2.0,
                                  symbolSize, symbolSize),
                           icon, QRectF(icon.rect()));
    }
    const QFont caption = themeFont(captionSize);
    const QString key = QStringLiteral("Return");
    const double keyWidth = QFontMetricsF(caption).horizontalAdvance(key);
    const double right = width() - padX;
    painter.setFont(caption);
    painter.setPen(secondary);
    painter.drawText(QRectF(right - keyWidth, 0, keyWidth + 1, height()), Qt::AlignVCenter | Qt::AlignRight,
                     key);

    const double left = padX + symbolFrame + 10;
    const QFont font = themeFont(labelSize);
    painter.setFont(font);
    painter.setPen(primaryText(this, 1.0));
    // With a width of 300 and a key 30 wide, right is 284 and left is 44, which leaves 284 - 30 -
    // 6 - 44 = 204. A very narrow line would make this negative, hence the floor of zero.
    const double room = std::max(0.0, right - keyWidth - 6 - left);
    painter.drawText(QRectF(left, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(text(), Qt::ElideRight, room));
}

} // namespace tolvex
