/*
 * Hosts a message view and hands it on from card to card through a single spare slot: the
 * constructor takes the view out of the slot or makes a new one, and the destructor puts it back.
 * With two cards alive at once each has its own view, and only the first to go can fill the empty
 * slot.
 */
#include "gui/reader/web/message_body_card.h"

#include "gui/reader/web/web_card_frame.h"
#include "gui/theme/focus_ring.h"

#include <QApplication>
#include <QPointer>

namespace tolvex {

namespace {

// The view of the last card that went, hidden and without parent; dropped when the application quits.
QPointer<MessageWebView>& spareView() {
    static QPointer<MessageWebView> spare;
    // The static initializer runs once, so the quit handler is connected once; the application
    // object must exist by the first call.
    static const bool dropped = [] {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { delete spare.data(); });
        return true;
    }();
    (void)dropped;
    return spare;
}

MessageWebView* takeView(MessageWebView::Opener opener, QWidget* parent) {
    QPointer<MessageWebView>& spare = spareView();
    if (spare.isNull()) {
        return new MessageWebView(std::move(opener), parent);
    }
    MessageWebView* const view = spare.data();
    spare.clear();
    view->setOpener(std::move(opener));
    view->setParent(parent);
    return view;
}

} // namespace

MessageBodyCard::MessageBodyCard(MessageWebView::Opener opener, MessageWebView::Inputs inputs,
                                 QWidget* parent)
    : QWidget(parent), view_(takeView(std::move(opener), this)) {
    setObjectName(QStringLiteral("htmlBody"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    FocusRing::attach(this, webCardRadius, {}, FocusRing::Reach::within);
    // The view scrolls inside the card, so without a callback no height is measured.
    inputs.onContentHeight = nullptr;
    const std::uint64_t loads = view_->loadCount();
    view_->apply(std::move(inputs));
    // A kept view still holds the last message: it shows once the new one is in.
    if (view_->loadCount() == loads) {
        view_->show();
    } else {
        connect(view_, &MessageWebView::documentShown, view_, &QWidget::show, Qt::SingleShotConnection);
    }
}

MessageBodyCard::~MessageBodyCard() {
    QPointer<MessageWebView>& spare = spareView();
    // Detaching the view saves it from being deleted with the card's children. If the slot is
    // taken, the view stays a child and goes with the card.
    if (spare.isNull()) {
        view_->hide();
        view_->setParent(nullptr);
        spare = view_;
    }
}

void MessageBodyCard::resizeEvent(QResizeEvent* /*event*/) {
    fitInWebCard(*this, *view_);
}

void MessageBodyCard::paintEvent(QPaintEvent* /*event*/) {
    paintWebCard(*this);
}

} // namespace tolvex
