/*
 * Sizes and moves windows so that they fit the free area with their frames. Placing fits the size
 * first, then centres the framed rectangle and pushes it back inside.
 */
#include "gui/window_placement.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace tolvex {

QMargins windowFrame(const QWidget& window) {
    const QRect inside = window.geometry();
    const QRect outside = window.frameGeometry();
    const QMargins frame(inside.left() - outside.left(), inside.top() - outside.top(),
                         outside.right() - inside.right(), outside.bottom() - inside.bottom());
    if (frame.isNull()) {
        return {8, 40, 8, 8};
    }
    return frame;
}

void fitWithin(QWidget& window, const QScreen& screen, const QMargins frame) {
    const QSize room = screen.availableGeometry().size().shrunkBy(frame);
    // The minimum size is applied last, so it wins over the room. A free area of 1920 × 1040 with
    // margins 8, 40, 8, 8 leaves 1904 × 992.
    window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
}

void placeWithin(QWidget& window, const QScreen& screen, const QMargins frame, const QPoint centre) {
    fitWithin(window, screen, frame);
    const QRect room = screen.availableGeometry();
    QRect placed(QPoint(), window.size().grownBy(frame));
    placed.moveCenter(centre);
    // The inner max keeps the bounds in order when the frame is wider than the area; the left edge
    // then wins.
    placed.moveLeft(
        std::clamp(placed.left(), room.left(), std::max(room.left(), room.right() + 1 - placed.width())));
    placed.moveTop(
        std::clamp(placed.top(), room.top(), std::max(room.top(), room.bottom() + 1 - placed.height())));
    // A window's position is its frame's.
    window.move(placed.topLeft());
}

} // namespace tolvex
