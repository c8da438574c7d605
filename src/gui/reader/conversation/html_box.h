// The HTML content of a bubble: a white card of corner radius 14 with a hairline border, at most 640
// wide, as tall as the page's content reports (plus 8, within 80 and 1400; 220 until the first report).
// The web view inside is made only when asked (when the bubble comes near the visible part of the
// conversation); wheel events over it scroll the conversation. Main thread.
#pragma once

#include "gui/reader/web/message_web_view.h"

#include <QWidget>

namespace tolvex {

class HtmlBox final : public QWidget {
public:
    static constexpr int maximumWidth = 640;

    HtmlBox(MessageWebView::Opener opener, QWidget* parent = nullptr);

    // The inputs for the web view (its height callback is the box's own); applied at once when the view
    // exists, else when it is made.
    void setInputs(MessageWebView::Inputs inputs);
    void makeWebView(QWidget* wheelTarget);

    MessageWebView* webView() const { return view_; }
    double htmlHeight() const { return htmlHeight_; }

    QSize sizeHint() const override { return {maximumWidth, height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void heightReported(double height);

    MessageWebView::Opener opener_;
    MessageWebView::Inputs inputs_;
    MessageWebView* view_ = nullptr;
    double htmlHeight_;
};

} // namespace tolvex
