// The icon of a toolbar button in a 32 × 28 frame: the accent on its tint while active; else the primary
// text colour at 0.78, on the hover fill while the pointer is over it. Main thread.
#pragma once

#include <QWidget>

#include <string>

namespace tolvex {

class ToolIcon : public QWidget {
public:
    ToolIcon(std::string systemImage, bool active, QWidget* parent = nullptr);

    void setActive(bool active);
    bool hovering() const { return hovering_; }
    QSize sizeHint() const override { return {32, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::string systemImage_;
    bool active_;
    bool hovering_ = false;
};

} // namespace tolvex
