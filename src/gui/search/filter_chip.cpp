/*
 * Draws a chip whose title, symbol and active state are fixed when it is made; there are no
 * setters, so a change of state needs a new chip. The size hint and the painting add up the same
 * paddings and must be changed together, or titles get cut short. The same capsule shape serves
 * the fill, the outline, the focus ring and the click test.
 */
#include "gui/search/filter_chip.h"

#include "app/theme/palette.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace tolvex {

namespace {

constexpr double symbolSize = 10.5;
constexpr double titleSize = 12;
constexpr double markSize = 8;
constexpr double spacing = 5;
constexpr double sidePadding = 9;

// Half the height as radius makes the ends full half circles: 12 for a chip 24 high.
QPainterPath capsule(const QRectF& area) {
    QPainterPath path;
    path.addRoundedRect(area, area.height() / 2, area.height() / 2);
    return path;
}

} // namespace

FilterChip::FilterChip(const QString& title, std::string systemImage, bool active, bool removable,
                       QWidget* parent)
    : QToolButton(parent), title_(title), systemImage_(std::move(systemImage)), active_(active),
      removable_(removable) {
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setChecked(active);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The check state follows the text alone; a click only runs the chip's action.
    connect(this, &QToolButton::toggled, this, [this](bool) {
        // A click on a checkable button flips its state first, and this puts it back. Setting it
        // back emits the signal a second time, but then the two values agree and the recursion
        // ends.
        if (isChecked() != active_) {
            setChecked(active_);
        }
    });
}

// A title 50 wide needs 9 + 11 + 5 + 50 + 9 = 84, and the x mark adds 5 + 8 for 97.
QSize FilterChip::sizeHint() const {
    const QFontMetricsF metrics(themeFont(titleSize, QFont::Medium));
    double width =
        sidePadding + qCeil(symbolSize) + spacing + metrics.horizontalAdvance(title_) + sidePadding;
    if (removable_) {
        width += spacing + markSize;
    }
    return {qCeil(width), chipHeight};
}

// Clicks in the corners outside the rounded ends do not press the chip.
bool FilterChip::hitButton(const QPoint& position) const {
    return capsule(QRectF(rect())).contains(position);
}

void FilterChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 0.5 pen width, so the outline stays within the widget.
    const QRectF area = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QColor accent = accentColor(this);
    painter.fillPath(capsule(area), active_ ? accentTint(this) : resolved(fieldFillColor, this));
    QColor stroke = active_ ? accent : resolved(hairlineColor, this);
    if (active_) {
        stroke.setAlphaF(0.45F);
    }
    painter.setPen(QPen(stroke, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(capsule(area));

    const QColor ink = active_ ? accent : primaryText(this, 0.55);
    double x = sidePadding;
    const int symbol = qCeil(symbolSize);
    const QPixmap icon = SymbolRegistry::pixmap(systemImage_, symbol, ink, devicePixelRatioF());
    if (!icon.isNull()) {
        painter.drawPixmap(QRectF(x, (chipHeight - symbol) / 2.0, symbol, symbol), icon, QRectF(icon.rect()));
    }
    x += symbol + spacing;
    painter.setFont(themeFont(titleSize, QFont::Medium));
    painter.setPen(ink);
    const double markRoom = removable_ ? spacing + markSize : 0;
    // In a removable chip 97 wide, the title runs from 25 for 97 - 25 - 9 - 13 = 50 pixels. That
    // is the width the size hint set aside, so the title is shortened only when the chip is
    // squeezed.
    const QRectF titleArea(x, 0, width() - x - sidePadding - markRoom, chipHeight);
    painter.drawText(titleArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(title_, Qt::ElideRight, qFloor(titleArea.width())));
    if (removable_) {
        const QPixmap mark = SymbolRegistry::pixmap("xmark", qCeil(markSize), ink, devicePixelRatioF());
        if (!mark.isNull()) {
            // Measured from the right edge, so the mark keeps its place however long the title is.
            painter.drawPixmap(
                QRectF(width() - sidePadding - markSize, (chipHeight - markSize) / 2.0, markSize, markSize),
                mark, QRectF(mark.rect()));
        }
    }
    if (hasFocus()) {
        QColor ring = accent;
        ring.setAlphaF(0.6F);
        painter.setPen(QPen(ring, 1.5));
        painter.drawPath(capsule(QRectF(rect()).adjusted(1, 1, -1, -1)));
    }
}

} // namespace tolvex
