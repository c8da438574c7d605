/*
 * Builds the escape sequence for a style and range-checks raw colour numbers. Bold red on gray
 * gives "ESC [0;1;31;100m", a background being its foreground code plus 10.
 */
#include "tui/style.h"

namespace tolvex {

namespace {

int foregroundCode(Style::Color color) {
    // Gray is 8, and 30 + 8 would be 38, which introduces an extended colour.
    return color == Style::Color::gray ? 90 : 30 + Style::toRaw(color);
}

} // namespace

std::optional<Style::Color> Style::fromRaw(int raw) {
    if (raw < 0 || raw > toRaw(Color::gray))
        return std::nullopt;
    return static_cast<Color>(raw);
}

std::string Style::sgr() const {
    std::string sequence = "\x1b[0";
    const auto add = [&sequence](int code) { sequence += ';' + std::to_string(code); };
    if (bold)
        add(1);
    if (dim)
        add(2);
    if (italic)
        add(3);
    if (underline)
        add(4);
    if (reverse)
        add(7);
    if (foreground)
        add(foregroundCode(*foreground));
    if (background)
        add(foregroundCode(*background) + 10);
    return sequence + 'm';
}

} // namespace tolvex
