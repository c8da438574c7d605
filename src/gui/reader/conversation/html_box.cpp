/*
 * Keeps the inputs for a web view that may not exist yet and fits the card's height to the page.
 * setInputs stores them with the box's own height callback, makeWebView creates the view once and
 * applies them, and reported heights come back through heightReported.
 */
#include "gui/reader/conversation/html_box.h"

#include "gui/logic/bubble_rules.h"
#include "gui/reader/web/web_card_frame.h"
#include "gui/theme/focus_ring.h"

#include <QPointer>

#include <cmath>

namespace tolvex {

HtmlBox::HtmlBox(MessageWebView::Opener opener, QWidget* parent)
    : QWidget(parent), opener_(std::move(opener)), htmlHeight_(BubbleRules::initialHtmlHeight) {
    setObjectName(QStringLiteral("htmlBox"));
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(htmlHeight_));
    FocusRing::attach(this, webCardRadius, {}, FocusRing::Reach::within);
}

void HtmlBox::setInputs(MessageWebView::Inputs inputs) {
    inputs_ = std::move(inputs);
    // The callback may be called after the box is gone; the QPointer is then null and the report
    // is dropped.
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
    // Rounded up so that a fraction isn't cut off: 300.4 becomes 301. The new height changes the
    // layout around the box too.
    setFixedHeight(static_cast<int>(std::ceil(htmlHeight_)));
}

void HtmlBox::resizeEvent(QResizeEvent* /*event*/) {
    if (view_ != nullptr) {
        fitInWebCard(*this, *view_);
    }
}

void HtmlBox::paintEvent(QPaintEvent* /*event*/) {
    paintWebCard(*this);
}

} // namespace tolvex
