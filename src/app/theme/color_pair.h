// A colour of the app's own: one opaque sRGB value for the light look and one for the dark look, drawn at
// an opacity. Views resolve the pair for the look in effect where they draw. Plain value; any thread.
#pragma once

#include <cstdint>

namespace tolvex {

struct ThemeColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    double opacity = 1.0;

    // 0xRRGGBB, opaque.
    static constexpr ThemeColor rgb(std::uint32_t hex) {
        return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                static_cast<std::uint8_t>(hex), 1.0};
    }

    bool operator==(const ThemeColor&) const = default;
};

struct ColorPair {
    ThemeColor light;
    ThemeColor dark;

    static constexpr ColorPair rgb(std::uint32_t lightHex, std::uint32_t darkHex) {
        return {ThemeColor::rgb(lightHex), ThemeColor::rgb(darkHex)};
    }

    // Both values at `opacity` (replacing theirs).
    constexpr ColorPair withOpacity(double opacity) const {
        ColorPair pair = *this;
        pair.light.opacity = opacity;
        pair.dark.opacity = opacity;
        return pair;
    }

    constexpr const ThemeColor& resolved(bool darkLook) const { return darkLook ? dark : light; }

    bool operator==(const ColorPair&) const = default;
};

} // namespace tolvex
