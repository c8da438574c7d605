// The few styles the terminal client's screens are drawn with, by their use.
#pragma once

#include "tui/style.h"

namespace tolvex {

// Each method starts from a default Style and sets only the attributes it is for, so styles from
// separate calls share nothing and a caller can adjust its copy. boldColored builds on colored and
// so carries both the foreground and bold.
struct UIStyle {
    static Style dim() {
        Style style;
        style.dim = true;
        return style;
    }
    static Style bold() {
        Style style;
        style.bold = true;
        return style;
    }
    static Style colored(Style::Color color) {
        Style style;
        style.foreground = color;
        return style;
    }
    static Style boldColored(Style::Color color) {
        Style style = colored(color);
        style.bold = true;
        return style;
    }
    static Style reverse() {
        Style style;
        style.reverse = true;
        return style;
    }
    static Style onBackground(Style::Color color) {
        Style style;
        style.background = color;
        return style;
    }
};

} // namespace tolvex
