/*
 * Shows a message's text and an optional quoted tail, which starts hidden behind a toggle, on a
 * bubble it paints itself. A click on the toggle goes to setShowQuoted, which switches the
 * visibility and the tooltip, and sizeHint counts the quoted text only while it is shown. Text
 * colours are fixed at construction, whereas the fill and border colours are looked up on each
 * paint. quoted_ and toggle_ are either both set or both null.
 */
#include "gui/reader/conversation/plain_text_box.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/theme/focus_ring.h"
#include "gui/theme/symbol_registry.h"
#include "gui/theme/theme_colors.h"
#include "gui/theme/theme_fonts.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tolvex {

namespace {

constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 10;
constexpr double radius = 16;

QLabel* textLabel(const QString& text, double size, const QColor& colour, QWidget* parent) {
    auto* const label = new QLabel(parent);
    // Set explicitly because a label otherwise guesses the format and could render markup found in
    // a message.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(themeFont(size));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

} // namespace

PlainTextBox::PlainTextBox(const QString& body, const std::optional<QString>& quoted, bool mine, double scale,
                           QWidget* parent)
    : QWidget(parent), mine_(mine) {
    setObjectName(QStringLiteral("plainTextBox"));
    setMaximumWidth(maximumWidth);
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(8);
    const QColor foreground = mine ? QColor(Qt::white) : primaryText(this, 1.0);
    body_ = textLabel(body, 14 * scale, foreground, this);
    body_->setObjectName(QStringLiteral("bubbleBody"));
    FocusRing::attach(this, radius, {}, FocusRing::Reach::within);
    layout->addWidget(body_);
    if (quoted) {
        // An alpha of 204 out of 255 is 80% white, so the quoted text stands back from the body on
        // the accent colour.
        QColor quotedColour = mine ? QColor(255, 255, 255, 204) : primaryText(this, 0.55);
        quoted_ = textLabel(*quoted, 12.5 * scale, quotedColour, this);
        quoted_->setObjectName(QStringLiteral("bubbleQuoted"));
        // A hidden widget takes no room in the layout, so the box starts without the height of the
        // quoted text.
        quoted_->hide();
        layout->addWidget(quoted_);
        toggle_ = new QToolButton(this);
        toggle_->setObjectName(QStringLiteral("quotedToggle"));
        toggle_->setAutoRaise(true);
        toggle_->setCursor(Qt::PointingHandCursor);
        // Drawn for the screen's pixel ratio, so the 11 point symbol stays sharp on dense
        // displays.
        toggle_->setIcon(QIcon(SymbolRegistry::pixmap("ellipsis", 11, foreground, devicePixelRatioF())));
        toggle_->setIconSize(QSize(11, 11));
        // 51 out of 255 is 20% white, so for the user's own messages the style sheet gets
        // rgba(255,255,255,51).
        const QColor fill = mine ? QColor(255, 255, 255, 51) : resolved(fieldFillColor, this);
        toggle_->setStyleSheet(QStringLiteral("QToolButton{border:none;border-radius:8px;padding:3px 10px;"
                                              "background:rgba(%1,%2,%3,%4)}")
                                   .arg(fill.red())
                                   .arg(fill.green())
                                   .arg(fill.blue())
                                   .arg(fill.alpha()));
        toggle_->setToolTip(QStringLiteral("Show quoted text"));
        connect(toggle_, &QToolButton::clicked, this, [this] { setShowQuoted(!showQuoted_); });
        layout->addWidget(toggle_, 0, Qt::AlignLeft);
    }
}

void PlainTextBox::setShowQuoted(bool shown) {
    // The check on quoted_ covers toggle_ as well, since the two are created together.
    if (quoted_ == nullptr || shown == showQuoted_) {
        return;
    }
    // Set before the visibility changes, so that a size request caused by it already counts the
    // right text.
    showQuoted_ = shown;
    quoted_->setVisible(shown);
    toggle_->setToolTip(shown ? QStringLiteral("Hide quoted text") : QStringLiteral("Show quoted text"));
}

QSize PlainTextBox::sizeHint() const {
    // As wide as the longest line needs, within the maximum; the height follows the width.
    const int room = maximumWidth - 2 * horizontalPadding;
    // The rectangle is far higher than needed so that only its width limits the text; long lines
    // wrap and the widest wrapped line counts.
    int widest = QFontMetrics(body_->font())
                     .boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, body_->text())
                     .width();
    if (quoted_ != nullptr && showQuoted_) {
        widest =
            std::max(widest, QFontMetrics(quoted_->font())
                                 .boundingRect(QRect(0, 0, room, 100000), Qt::TextWordWrap, quoted_->text())
                                 .width());
    }
    if (toggle_ != nullptr) {
        widest = std::max(widest, toggle_->sizeHint().width());
    }
    // A widest line of 200 gives 200 + 28 + 2 = 230, where the 2 is slack; one of 532 would give
    // 562 and is capped at 560.
    const int width = std::min(maximumWidth, widest + 2 * horizontalPadding + 2);
    // The labels wrap, so the height can only be asked for once the width is settled.
    return {width, layout()->heightForWidth(width)};
}

void PlainTextBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Moving in by half a pixel centres the 1 pixel border on whole pixels, so it isn't blurred or
    // cut at the widget's edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape,
                     mine_ ? accentColor(this) : resolved(surfaceColor(ThemeSettings::shared()), this));
    // The user's own bubbles have no border, only the accent fill.
    if (!mine_) {
        painter.setPen(QPen(resolved(hairlineColor, this), 1));
        painter.drawPath(shape);
    }
}

} // namespace tolvex
