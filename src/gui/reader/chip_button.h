// A chip that is a button: a click runs the button's action; with a menu, a click opens it, or, in
// the delayed-popup form, a click runs the action and press and hold opens the menu. Main thread.
#pragma once

#include <QToolButton>

#include <optional>
#include <string>

namespace tolvex {

class Chip;

class ChipButton final : public QToolButton {
    Q_OBJECT
public:
    ChipButton(const QString& text, std::optional<std::string> systemImage, const QColor& tint,
               QWidget* parent = nullptr);

    QString chipText() const { return text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString text_;
    Chip* chip_;
};

} // namespace tolvex
