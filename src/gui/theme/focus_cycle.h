// Tab and Backtab kept within a part of a window laid over the rest (a sheet, a palette). Main thread.
#pragma once

class QWidget;

namespace tolvex {

// Moves the focus to the next (or previous) Tab stop inside `container`, wrapping round at its ends; for a
// focusNextPrevChild override. False when `container` holds no Tab stop.
bool cycleFocus(QWidget& container, bool next);

} // namespace tolvex
