#include "gui/reader/conversation/html_box.h"

#include "app/theme/palette.h"
#include "gui/logic/bubble_rules.h"
#include "gui/theme/theme_colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>

#include <cmath>

namespace tolvex {

namespace {

constexpr double radius = 14;

} // namespace

HtmlBox::HtmlBox(MessageWebView::Opener opener, QWidget* parent)
    : QWidget(parent), opener_(std::move(opener)), htmlHeight_(BubbleRules::initialHtmlHeight) {
    setObjectName(QStringLiteral("htmlBox"));
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(htmlHeight_));
}

void HtmlBox::setInputs(MessageWebView::Inputs inputs) {
    inputs_ = std::move(inputs);
    inputs_.onContentHeight = [box = QPointer<HtmlBox>(this)](double height) {
        if (box) {
            box->heightReported(height);
        }
    };
    if (view_ != nullptr) {
        view_->apply(inputs_);
    }
}

void HtmlBox::makeWebView(QWidget* wheelTarget) {
    if (view_ != nullptr) {
        return;
    }
    view_ = new MessageWebView(opener_, this);
    view_->setWheelTarget(wheelTarget);
    view_->setGeometry(rect().adjusted(1, 1, -1, -1));
    view_->show();
    view_->apply(inputs_);
}

void HtmlBox::heightReported(double height) {
    htmlHeight_ = BubbleRules::htmlHeight(height);
    setFixedHeight(static_cast<int>(std::ceil(htmlHeight_)));
}

void HtmlBox::resizeEvent(QResizeEvent* /*event*/) {
    if (view_ != nullptr) {
        const QRect inside = rect().adjusted(1, 1, -1, -1);
        view_->setGeometry(inside);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, inside.width(), inside.height()), radius - 1, radius - 1);
        view_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
}

void HtmlBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(shape, Qt::white);
    painter.setPen(QPen(resolved(hairlineColor, this), 1));
    painter.drawPath(shape);
}

} // namespace tolvex
