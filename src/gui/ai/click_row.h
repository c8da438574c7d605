// A row that reacts to a left click anywhere on it. Main thread.
#pragma once

#include <QWidget>

#include <functional>

namespace tolvex {

class ClickRow final : public QWidget {
public:
    ClickRow(std::function<void()> clicked, QWidget* parent);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> clicked_;
};

} // namespace tolvex
