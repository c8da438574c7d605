// The white card with rounded corners and a hairline border that a message web view sits in, one pixel
// inside the border. Main thread.
#pragma once

class QWidget;

namespace tolvex {

// The radius of the card's corners.
constexpr double webCardRadius = 14;

// Places the view inside the card's border and clips it to the card's rounded corners.
void fitInWebCard(const QWidget& card, QWidget& view);

// Paints the card's white face and hairline border; call from the card's paint event.
void paintWebCard(QWidget& card);

} // namespace tolvex
