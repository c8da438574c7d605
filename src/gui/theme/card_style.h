// The card look of a large panel: `fill` in a rounded rectangle of radius 18 with a hairline border and a
// light shadow (black at 0.06, 10 blur, 3 down) in the margin it keeps around itself. Content goes in
// content(). Redrawn when the window background changes. Main thread.
#pragma once

#include "app/theme/color_pair.h"

#include <QWidget>

#include <functional>

namespace tolvex {

class CardStyle final : public QWidget {
public:
    // `fill` is read at every drawing (surfaceColor or sidebarSurfaceColor of the theme).
    explicit CardStyle(std::function<ColorPair()> fill, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    static constexpr int shadowMargin = 10;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<ColorPair()> fill_;
    QWidget* content_;
};

} // namespace tolvex
