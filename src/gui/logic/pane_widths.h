// Horizontal places of the main window's panes inside its 10-point margin: the sidebar at 250 points,
// the list at 390, narrowed down to 320 before the reader goes below 420, the reader taking the rest,
// with 10 points between panes. `sidebarShown` from 0 (gone) to 1 (in place) is the state of a collapse or
// expansion: the sidebar slides out to the leading edge while its room closes. Qt-free.
#pragma once

namespace tolvex {

struct PaneWidths {
    static constexpr double margin = 10;
    static constexpr double gap = 10;
    static constexpr double sidebar = 250;
    static constexpr double listMinimum = 320;
    static constexpr double listIdeal = 390;
    static constexpr double readerMinimum = 420;

    double sidebarX = 0;
    double listX = 0;
    double listWidth = 0;
    double readerX = 0;
    double readerWidth = 0;

    bool operator==(const PaneWidths&) const = default;

    static PaneWidths of(double windowWidth, double sidebarShown);
};

} // namespace tolvex
