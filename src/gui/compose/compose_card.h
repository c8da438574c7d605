// One of the compose window's two cards: the surface colour in a rounded rectangle with a hairline
// border. Content goes in a layout set on the card. Redrawn when the window background changes. Main
// thread.
#pragma once

#include <QWidget>

namespace tolvex {

class ComposeCard final : public QWidget {
public:
    explicit ComposeCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tolvex
