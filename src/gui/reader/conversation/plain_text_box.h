// The plain-text content of a bubble: the new text, and the quoted tail folded away behind a small
// toggle ("Show quoted text" / "Hide quoted text"). The user's own messages are white on the accent
// colour; others' are on the surface colour with a hairline border. At most 560 wide. Text is selectable.
// Main thread.
#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

namespace tolvex {

class PlainTextBox final : public QWidget {
public:
    static constexpr int maximumWidth = 560;

    PlainTextBox(const QString& body, const std::optional<QString>& quoted, bool mine, double scale,
                 QWidget* parent = nullptr);

    bool showQuoted() const { return showQuoted_; }
    void setShowQuoted(bool shown);

    QLabel* bodyLabel() const { return body_; }
    QLabel* quotedLabel() const { return quoted_; }
    // Null when there is no quoted part.
    QToolButton* quotedToggle() const { return toggle_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool mine_;
    bool showQuoted_ = false;
    QLabel* body_;
    QLabel* quoted_ = nullptr;
    QToolButton* toggle_ = nullptr;
};

} // namespace tolvex
