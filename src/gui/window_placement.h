// Where a new window of the app goes: wholly within the screen's free area, frame included, however
// the window manager would place it. Main thread.
#pragma once

#include <QMargins>
#include <QPoint>

class QScreen;
class QWidget;

namespace tolvex {

// The frame the window manager put around a shown window; a title bar's worth when it has none yet.
QMargins windowFrame(const QWidget& window);

// Shrinks a window not shown yet to what the free area of `screen` holds with a frame like `frame`
// around it (never below its minimum size).
void fitWithin(QWidget& window, const QScreen& screen, QMargins frame);

// The same, then moves it so that its frame is centred on `centre` as far as it stays within the free
// area.
void placeWithin(QWidget& window, const QScreen& screen, QMargins frame, QPoint centre);

} // namespace tolvex
