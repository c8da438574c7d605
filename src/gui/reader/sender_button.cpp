/*
 * Measures and paints a button of two text lines. The size hint and the painting build the same
 * two fonts and the same gaps, so the size asked for is the size the drawing needs; a change to
 * one must be made in the other. When the layout gives less width, both lines are elided and the
 * chevron follows the shortened second line.
 */
#include "gui/reader/sender_button.h"

#include "gui/theme/focus_ring.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace tolvex {
namespace {

constexpr double senderSize = 13.5;
constexpr double lineSize = 12;
constexpr int chevronSize = 9;
constexpr int lineSpacing = 2;

QFont senderFont() {
    return themeFont(senderSize, QFont::DemiBold);
}

QFont lineFont() {
    return themeFont(lineSize);
}

} // namespace

SenderButton::SenderButton(const QString& sender, const QString& recipientLine, QWidget* parent)
    : QAbstractButton(parent), sender_(sender), recipientLine_(recipientLine) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Show details"));
    setAccessibleName(sender);
    setAccessibleDescription(recipientLine);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Just outside: the text runs up to the edge.
    FocusRing::attach(this, 6, QMargins(4, 0, 4, 0));
}

QSize SenderButton::sizeHint() const {
    const QFontMetrics top(senderFont());
    const QFontMetrics bottom(lineFont());
    // The wider line decides, and the second line includes a gap of 4 and the chevron. With a
    // sender 120 wide and a recipient line of 150, this is max(120, 150 + 4 + 9) = 163, and the
    // hint is 165.
    const int width =
        qMax(top.horizontalAdvance(sender_), bottom.horizontalAdvance(recipientLine_) + 4 + chevronSize);
    return {width + 2, top.height() + lineSpacing + bottom.height()};
}

QSize SenderButton::minimumSizeHint() const {
    // The width may shrink to 40 because painting elides; the height may not, as both lines are
    // drawn at full height.
    return {40, sizeHint().height()};
}

void SenderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics top(senderFont());
    const QFontMetrics bottom(lineFont());
    painter.setFont(senderFont());
    painter.setPen(primaryText(this, isDown() ? 0.6 : 1.0));
    painter.drawText(QRect(0, 0, width(), top.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     top.elidedText(sender_, Qt::ElideRight, width()));

    const QColor secondary = primaryText(this, 0.55);
    const int lineTop = top.height() + lineSpacing;
    // Below a width of 13 the subtraction would go negative, so the room stops at 0.
    const int textRoom = qMax(0, width() - 4 - chevronSize);
    const QString line = bottom.elidedText(recipientLine_, Qt::ElideRight, textRoom);
    painter.setFont(lineFont());
    painter.setPen(secondary);
    painter.drawText(QRect(0, lineTop, textRoom, bottom.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    // Measured from the elided text, so the chevron sits right behind the visible words and not at
    // the button's edge.
    const int chevronX = bottom.horizontalAdvance(line) + 4;
    const QPixmap chevron =
        SymbolRegistry::pixmap("chevron.down", chevronSize, secondary, devicePixelRatioF());
    if (!chevron.isNull()) {
        painter.drawPixmap(
            QRect(chevronX, lineTop + (bottom.height() - chevronSize) / 2, chevronSize, chevronSize),
            chevron);
    }
}

} // namespace tolvex
