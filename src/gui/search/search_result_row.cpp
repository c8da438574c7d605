/*
 * Paints one stored message as a two-line button and supplies the same texts to accessibility
 * tools. The message is fixed at construction and the highlight is the one state that changes, set
 * from outside. sizeHint and paintEvent work from the same fonts and paddings, so a change to the
 * line spacing has to be made in both.
 */
#include "gui/search/search_result_row.h"

#include "app/list_date_text.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <utility>

namespace tolvex {

namespace {

constexpr double subjectSize = 13.5;
constexpr double detailSize = 12;
constexpr int envelopeSize = 12;
// The slot kept for the envelope, wider than the picture: 12 in 18 leaves 3 on each side.
constexpr double envelopeFrame = 18;
constexpr double padX = 10;
constexpr double padY = 7;

} // namespace

SearchResultRow::SearchResultRow(StoredMessage message, QWidget* parent)
    : QAbstractButton(parent), message_(std::move(message)) {
    setText(subjectText());
    setAccessibleName(subjectText());
    setAccessibleDescription(senderLine() + QStringLiteral(", ") + dateText());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SearchResultRow::setHighlighted(bool highlighted) {
    // The palette calls this on every row for each arrow key, so only the rows that really change
    // are repainted.
    if (highlighted_ != highlighted) {
        highlighted_ = highlighted;
        update();
    }
}

QString SearchResultRow::subjectText() const {
    return message_.subject.empty() ? QStringLiteral("(no subject)")
                                    : QString::fromStdString(message_.subject);
}

QString SearchResultRow::senderLine() const {
    // Falls back to the address when the message carries no sender name.
    const std::string& sender = message_.fromName.empty() ? message_.fromAddress : message_.fromName;
    return QString::fromStdString(sender) + QStringLiteral("  \u00B7  ") +
           QString::fromStdString(message_.mailbox);
}

QString SearchResultRow::dateText() const {
    return QString::fromStdString(listDateText(message_.date));
}

// Measures the subject in DemiBold even for a read message, so that read and unread rows get the
// same height. With line heights of 17 and 15 it comes to 7 + 17 + 2 + 15 + 7 = 48. The width is a
// mere starting value, as the row expands.
QSize SearchResultRow::sizeHint() const {
    const QFontMetricsF subject(themeFont(subjectSize, QFont::DemiBold));
    const QFontMetricsF detail(themeFont(detailSize));
    return {300, qCeil(padY + subject.height() + 2 + detail.height() + padY)};
}

void SearchResultRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(this);
    // The highlight wins over the focus ring, so a row that has both shows just the tint.
    if (highlighted_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, accentTint(this));
    } else if (hasFocus()) {
        painter.setPen(QPen(accent, 1.5));
        // Inset by 1 because the pen is centred on its path: half of 1.5 reaches 0.75 outwards and
        // stays within the row.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
    const bool unread = !message_.seen;
    const QColor secondary = primaryText(this, 0.55);
    const QFont subjectFont = themeFont(subjectSize, unread ? QFont::DemiBold : QFont::Normal);
    const QFont detailFont = themeFont(detailSize);
    const QFontMetricsF subjectMetrics(subjectFont);
    const QFontMetricsF detailMetrics(detailFont);

    // The envelope sits on the subject's baseline.
    const double subjectTop = padY;
    const double baseline = subjectTop + subjectMetrics.ascent();
    const QPixmap envelope = SymbolRegistry::pixmap(unread ? "envelope.fill" : "envelope.open", envelopeSize,
                                                    unread ? accent : secondary, devicePixelRatioF());
    if (!envelope.isNull()) {
        // The picture's bottom edge lands 1 below the baseline, and its left edge at 10 + 3 = 13.
        painter.drawPixmap(QRectF(padX + (envelopeFrame - envelopeSize) / 2, baseline - envelopeSize + 1,
                                  envelopeSize, envelopeSize),
                           envelope, QRectF(envelope.rect()));
    }

    const QString date = dateText();
    const double dateWidth = detailMetrics.horizontalAdvance(date);
    const double right = width() - padX;
    painter.setFont(detailFont);
    painter.setPen(secondary);
    painter.drawText(QPointF(right - dateWidth, baseline), date);

    const double textLeft = padX + envelopeFrame + 10;
    // What is left between the envelope and the date. In a row 600 wide with a date of 50, right
    // is 590 and textLeft 38, which gives 590 - 50 - 8 - 38 = 494. A very narrow row would go
    // negative, hence the floor of 0.
    const double textWidth = std::max(0.0, right - dateWidth - 8 - textLeft);
    painter.setFont(subjectFont);
    painter.setPen(primaryText(this, 1.0));
    painter.drawText(QPointF(textLeft, baseline),
                     subjectMetrics.elidedText(subjectText(), Qt::ElideRight, textWidth));
    painter.setFont(detailFont);
    painter.setPen(secondary);
    const double detailBaseline = subjectTop + subjectMetrics.height() + 2 + detailMetrics.ascent();
    // Elided to the subject's width although no date stands on this line, so both lines end at the
    // same edge.
    painter.drawText(QPointF(textLeft, detailBaseline),
                     detailMetrics.elidedText(senderLine(), Qt::ElideRight, textWidth));
}

} // namespace tolvex
