/*
 * Paints a tab by hand and works out its size. The size hint and the painting measure the title
 * with titleFont() and the badge with badgeSizeFor(), so the room asked for matches what is drawn.
 * New data comes in through setTab(), which copies it into the button's text, tooltip, accessible
 * name and checked state and then asks for a new layout and a repaint. The look follows the stored
 * tab, not the button's checked state.
 */
#include "gui/list/inbox_tab_button.h"

#include "gui/theme/focus_ring.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace tolvex {

namespace {

constexpr double titleSize = 13;
constexpr double badgeSize = 11;
constexpr double spacing = 5;

QFont badgeFont() {
    return themeFont(badgeSize, QFont::DemiBold);
}

// Every digit of the badge takes the width of the widest one.
double digitCell() {
    // Measured from the badge's own font, so a badge keeps its width while the count changes
    // between numbers of the same length.
    const QFontMetricsF metrics(badgeFont());
    double widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
    }
    return widest;
}

// Leaves 5 at each side and 1 above and below. With cells 7 wide, "12" is 5 + 14 + 5 = 24 wide.
QSizeF badgeSizeFor(const QString& text) {
    const QFontMetricsF metrics(badgeFont());
    return {5 + digitCell() * static_cast<double>(text.size()) + 5, 1 + metrics.height() + 1};
}

} // namespace

InboxTabButton::InboxTabButton(InboxTab tab, QWidget* parent) : QAbstractButton(parent) {
    // Has to come before setTab(), because setChecked() does nothing on a button that is not
    // checkable.
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTab(std::move(tab));
}

void InboxTabButton::setTab(InboxTab tab) {
    tab_ = std::move(tab);
    setText(QString::fromStdString(tab_.title));
    setToolTip(QString::fromStdString(tab_.help));
    const std::optional<std::string> badge = tab_.badge();
    // A tab titled "Inbox" with the badge "3" is read out as "Inbox, 3 unread", and without a
    // badge as the title alone.
    setAccessibleName(QString::fromStdString(tab_.title + (badge ? ", " + *badge + " unread" : "")));
    setChecked(tab_.selected);
    // The weight of the title and the length of the badge both change the size hint, so the layout
    // must ask for it again.
    updateGeometry();
    update();
}

QFont InboxTabButton::titleFont() const {
    return themeFont(titleSize, tab_.selected ? QFont::DemiBold : QFont::Normal);
}

QSize InboxTabButton::sizeHint() const {
    const QFontMetricsF metrics(titleFont());
    double width = 10 + metrics.horizontalAdvance(QString::fromStdString(tab_.title)) + 10;
    double height = metrics.height();
    if (const std::optional<std::string> badge = tab_.badge()) {
        const QSizeF capsule = badgeSizeFor(QString::fromStdString(*badge));
        width += spacing + capsule.width();
        height = std::max(height, capsule.height());
    }
    // Rounded up, so that a fraction of a unit is not cut from the text.
    return {qCeil(width), qCeil(5 + height + 5)};
}

void InboxTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(this);
    const QColor tint = accentTint(this);
    if (tab_.selected) {
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(background, tint);
    }
    if (hasFocus()) {
        paintFocusRing(painter, QRectF(rect()), 8, this);
    }
    const QString title = QString::fromStdString(tab_.title);
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(tab_.selected ? accent : primaryText(this, 0.8));
    double x = 10;
    const double titleWidth = metrics.horizontalAdvance(title);
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    x += titleWidth + spacing;
    if (const std::optional<std::string> badge = tab_.badge()) {
        const QString text = QString::fromStdString(*badge);
        const QSizeF size = badgeSizeFor(text);
        // Centred from top to bottom: a capsule 16 high in a button 28 high starts at 6.
        const QRectF capsule(x, (height() - size.height()) / 2, size.width(), size.height());
        QPainterPath shape;
        shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(shape, tab_.selected ? accent : tint);
        painter.setFont(badgeFont());
        painter.setPen(tab_.selected ? QColor(Qt::white) : accent);
        const double cell = digitCell();
        // Each character is centred in a cell of its own, so a narrow 1 takes as much room as an 8
        // and the text fills the width that badgeSizeFor() gave it.
        for (qsizetype index = 0; index < text.size(); ++index) {
            const QRectF place(capsule.left() + 5 + cell * static_cast<double>(index), capsule.top(), cell,
                               capsule.height());
            painter.drawText(place, Qt::AlignCenter | Qt::TextSingleLine, QString(text[index]));
        }
    }
}

} // namespace tolvex
