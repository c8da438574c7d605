// A capsule (a rounded rectangle whose ends are half circles) in a fill colour, holding a row laid out
// on it; a click anywhere runs `clicked` when set. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

namespace tolvex {

class Capsule final : public QWidget {
public:
    // `fill` is read at every drawing, so the colour follows the look.
    explicit Capsule(std::function<QColor()> fill, QWidget* parent = nullptr);

    std::function<void()> clicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<QColor()> fill_;
};

} // namespace tolvex
