// What stands behind a window's content, by the theme's window background: the window gradient (top-left
// to bottom-right), the solid background, or glass: the tint at 0.35 over a translucent window where a
// compositor blends it with what lies behind, else over the solid background. Follows a change of the
// setting at once. Main thread.
#pragma once

#include <QWidget>

namespace tolvex {

class WindowBackground final : public QWidget {
public:
    explicit WindowBackground(QWidget* parent = nullptr);

    // Whether the desktop composites translucent windows (Wayland always does).
    static bool hasCompositor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void backgroundChanged();
};

} // namespace tolvex
