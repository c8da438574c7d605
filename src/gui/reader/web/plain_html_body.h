// An HTML body shown as its text, for when no web view can run (as root without the web engine's
// sandbox switch): a notice saying why, then the text, on the same white card as the message view.
// Main thread.
#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace tolvex {

class PlainHtmlBody final : public QWidget {
public:
    PlainHtmlBody(const QString& notice, const QString& text, double scale, QWidget* parent = nullptr);

    // The message's text part, or the text of its HTML when it has none.
    static QString textOf(const std::optional<std::string>& text, const std::string& html);

    QLabel* noticeLabel() const { return notice_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* notice_;
};

} // namespace tolvex
