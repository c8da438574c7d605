#include "gui/reader/web/message_body_card.h"

#include "app/theme/palette.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

namespace tolvex {

namespace {

constexpr double radius = 14;

} // namespace

MessageBodyCard::MessageBodyCard(MessageWebView::Opener opener, MessageWebView::Inputs inputs,
                                 QWidget* parent)
    : QWidget(parent), view_(new MessageWebView(std::move(opener), this)) {
    setObjectName(QStringLiteral("htmlBody"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    inputs.onContentHeight = nullptr;
    view_->apply(std::move(inputs));
}

void MessageBodyCard::resizeEvent(QResizeEvent* /*event*/) {
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    view_->setGeometry(inside);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(0, 0, inside.width(), inside.height()), radius - 1, radius - 1);
    view_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
}

void MessageBodyCard::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, Qt::white);
    painter.setPen(QPen(resolved(hairlineColor, this), 1));
    painter.drawPath(shape);
}

} // namespace tolvex
