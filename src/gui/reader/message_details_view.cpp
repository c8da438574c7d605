/*
 * Lays out the header facts as a two-column grid in a popup that frees itself once closed. The
 * rows are computed once, in the constructor, so the panel keeps the facts of the message it was
 * made for. showBelow() places and shows it; hiding it reports back through the closed callback.
 */
#include "gui/reader/message_details_view.h"

#include "app/theme/palette.h"
#include "gui/reader/selectable_text.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <utility>

namespace tolvex {
namespace {

constexpr double textSize = 12.5;

} // namespace

MessageDetailsView::MessageDetailsView(const StoredMessage& message, const std::optional<Bytes>& raw,
                                       const std::string& receivingServer, std::function<void()> closed,
                                       QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint),
      rows_(MessageDetailsRows::make(message, raw, receivingServer)), closed_(std::move(closed)) {
    setObjectName(QStringLiteral("messageDetails"));
    // A click on the sender button while open only closes the panel.
    setAttribute(Qt::WA_NoMouseReplay);
    // Closing destroys the panel, so a plain pointer to it must not be used after the closed
    // callback has run.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(panelWidth);
    auto* const grid = new QGridLayout(this);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(7);
    const QFont font = themeFont(textSize);
    int row = 0;
    for (const MessageDetailsRows::Row& entry : rows_) {
        auto* const label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(QString::fromStdString(entry.label));
        label->setFont(font);
        QPalette colors = label->palette();
        colors.setColor(QPalette::WindowText, primaryText(this, 0.55));
        label->setPalette(colors);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignTop);
        auto* const value =
            new SelectableText(QString::fromStdString(entry.value), font, primaryText(this, 1), this);
        value->setObjectName(QString::fromStdString(entry.label));
        grid->addWidget(value, row, 1, Qt::AlignTop);
        ++row;
    }
    // The values take all the width the labels leave within the fixed panel width.
    grid->setColumnStretch(1, 1);
}

void MessageDetailsView::showBelow(const QWidget& anchor) {
    adjustSize();
    QPoint at = anchor.mapToGlobal(QPoint(0, anchor.height() + 4));
    if (const QScreen* const screen = anchor.screen()) {
        const QRect room = screen->availableGeometry();
        // Keeps the panel on the screen sideways. With room from 0 to 1919 and a width of 420 the
        // largest left edge is 1499, so an anchor at 1700 gives 1499. The qMax keeps the upper
        // bound from falling below the lower one on a screen narrower than the panel.
        at.setX(qBound(room.left(), at.x(), qMax(room.left(), room.right() - width())));
    }
    move(at);
    show();
}

void MessageDetailsView::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (closed_) {
        // Moved out and cleared before the call, so the callback runs at most once, even if it
        // causes another hide.
        const std::function<void()> closed = std::move(closed_);
        closed_ = nullptr;
        closed();
    }
}

void MessageDetailsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), resolved(cardColor, this));
    painter.setPen(QPen(resolved(hairlineColor, this), 1));
    // The half-pixel inset centres the 1-wide pen on the outermost pixels, so the line stays sharp
    // and inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace tolvex
