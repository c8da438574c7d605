// The HTML body of the single-message reader: the message view on a white card with rounded corners and
// a hairline border. The view scrolls itself; nobody listens to its height. When a card goes, its view is
// kept for the next card, so the next message loads into a warm view (its page process already runs).
// Main thread.
#pragma once

#include "gui/reader/web/message_web_view.h"

#include <QWidget>

namespace tolvex {

class MessageBodyCard final : public QWidget {
public:
    MessageBodyCard(MessageWebView::Opener opener, MessageWebView::Inputs inputs, QWidget* parent = nullptr);

    ~MessageBodyCard() override;

    MessageWebView* webView() const { return view_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    MessageWebView* view_;
};

} // namespace tolvex
