/*
 * Computes pane positions left to right, each from the pane before, with the sidebar's shown
 * fraction clamped to 0 to 1.
 */
#include "gui/logic/pane_widths.h"

#include <algorithm>

namespace tolvex {

PaneWidths PaneWidths::of(double windowWidth, double sidebarShown) {
    const double shown = std::clamp(sidebarShown, 0.0, 1.0);
    const double room = (sidebar + gap) * shown;
    PaneWidths widths;
    widths.sidebarX = margin - (sidebar + gap) * (1 - shown);
    widths.listX = margin + room;
    const double free = windowWidth - 2 * margin - room - gap;
    // At width 1050 with the sidebar shown, free is 760, leaving 340 for the list.
    widths.listWidth = std::clamp(free - readerMinimum, listMinimum, listIdeal);
    widths.readerX = widths.listX + widths.listWidth + gap;
    widths.readerWidth = std::max(readerMinimum, windowWidth - margin - widths.readerX);
    return widths;
}

} // namespace tolvex
