/*
 * Paints a rounded panel behind a content widget that the layout insets by the shadow margin. Each
 * paint goes from shadow to fill to border, with the colours read afresh, so a theme change needs
 * only a repaint.
 */
#include "gui/theme/card_style.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"
#include "gui/model_watch.h"
#include "gui/theme/soft_shadow.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tolvex {

CardStyle::CardStyle(std::function<ColorPair()> fill, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), content_(new QWidget(this)) {
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    layout->addWidget(content_);
    ModelWatch::watch(this, [this] {
        (void)*ThemeSettings::shared().background;
        update();
    });
}

void CardStyle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    const QPixmap shadow = softShadow(card.size().toSize(), 18, 10, 0.06);
    // The 10 matches the blur passed to softShadow and the 3 is the downward shift; change the
    // blur in both places.
    painter.drawPixmap(QPointF(card.left() - 10, card.top() - 10 + 3), shadow);
    QPainterPath shape;
    shape.addRoundedRect(card, 18, 18);
    painter.fillPath(shape, resolved(fill_(), this));
    painter.setPen(QPen(resolved(hairlineColor, this), 0.5));
    painter.drawPath(shape);
}

} // namespace tolvex
