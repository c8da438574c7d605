// How one cell of the terminal looks: five attributes and two optional colours from a palette of nine.
// A plain value; two styles are equal when every field is.
#pragma once

#include <optional>
#include <string>

namespace tolvex {

struct Style {
    enum class Color { black = 0, red, green, yellow, blue, magenta, cyan, white, gray };

    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    std::optional<Color> foreground;
    std::optional<Color> background;

    // Every attribute off and no colours: the style of blank cells.
    static Style plain() { return {}; }

    // The SGR sequence that selects this style, starting with a reset.
    std::string sgr() const;

    static int toRaw(Color color) { return static_cast<int>(color); }
    // No colour for a raw value outside 0 to 8.
    static std::optional<Color> fromRaw(int raw);

    bool operator==(const Style&) const = default;
};

} // namespace tolvex
