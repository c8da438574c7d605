// The app's own colours and the rules that pick them from the theme settings. Every value is a light and
// dark pair (color_pair.h); views resolve it while drawing, so nothing here changes with the look.
// The rules that read ThemeSettings register the caller as a reader of what they read. Main thread for
// those; the plain pairs on any thread.
#pragma once

#include "app/theme/accent_choice.h"
#include "app/theme/color_pair.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvex {

class ThemeSettings;

namespace palette {

inline constexpr ColorPair surfaceBase = ColorPair::rgb(0xFFFFFF, 0x191919);
inline constexpr ColorPair sidebarSurfaceBase = ColorPair::rgb(0xF6F6F8, 0x141414);
inline constexpr ColorPair hairline = ColorPair::rgb(0xE4E4EA, 0x2B2B2B);
inline constexpr ColorPair fieldFill = ColorPair::rgb(0xF4F4F6, 0x202020);
inline constexpr ColorPair hoverFill = ColorPair::rgb(0xEEEEF3, 0x242424);
inline constexpr ColorPair flag = ColorPair::rgb(0xF2A000, 0xFFB524);
inline constexpr ColorPair error = ColorPair::rgb(0xC62828, 0xFF6B6B);
inline constexpr std::array<ColorPair, 2> windowGradient = {ColorPair::rgb(0xF3EEF7, 0x0C0C0C),
                                                            ColorPair::rgb(0xE7EEFB, 0x101010)};
inline constexpr ColorPair solidBackground = ColorPair::rgb(0xECECF1, 0x0E0E0E);
inline constexpr ColorPair glassTint = ColorPair::rgb(0xF1F1F5, 0x0E0E0E);
inline constexpr double glassTintOpacity = 0.35;
inline constexpr ColorPair violetSelectionTint = ColorPair::rgb(0xE6E0FB, 0x2D2544);

inline constexpr std::array<ColorPair, 8> accountPalette = {
    ColorPair::rgb(0x7B5CD6, 0x9C82F0), ColorPair::rgb(0x1F7AEC, 0x4A9BFF),
    ColorPair::rgb(0xE8893B, 0xF5A05A), ColorPair::rgb(0x2BA36B, 0x45C487),
    ColorPair::rgb(0xD8487A, 0xEE6B97), ColorPair::rgb(0x1C9AA6, 0x3CC0CB),
    ColorPair::rgb(0xD93F3F, 0xF06A6A), ColorPair::rgb(0x6B6B73, 0x9A9AA3),
};

inline constexpr std::array<ColorPair, 6> avatarPalette = {
    ColorPair::rgb(0xF6D7C3, 0x6B4A36), ColorPair::rgb(0xCFE3F7, 0x2F4A66),
    ColorPair::rgb(0xD9F0DD, 0x2E5238), ColorPair::rgb(0xEAD9F5, 0x4B3560),
    ColorPair::rgb(0xF8E5B5, 0x5E4C20), ColorPair::rgb(0xF6D2DC, 0x5F3040),
};

} // namespace palette

// Names other views use for the same pairs.
inline constexpr ColorPair hairlineColor = palette::hairline;
inline constexpr ColorPair fieldFillColor = palette::fieldFill;
inline constexpr ColorPair chipFillColor = palette::fieldFill;
inline constexpr ColorPair hoverFillColor = palette::hoverFill;
inline constexpr ColorPair softFillColor = palette::hoverFill;
inline constexpr ColorPair flagColor = palette::flag;
inline constexpr ColorPair amberColor = palette::flag;
inline constexpr ColorPair warningColor = palette::flag;
inline constexpr ColorPair errorColor = palette::error;
// The opaque surface, whatever the window background.
inline constexpr ColorPair cardColor = palette::surfaceBase;
inline constexpr ColorPair solidBackgroundColor = palette::solidBackground;
inline constexpr ColorPair glassTintColor = palette::glassTint;

// The surfaces of cards and of the sidebar: opaque, or at 0.72 and 0.6 under the glass background.
ColorPair surfaceColor(const ThemeSettings& theme);
ColorPair sidebarSurfaceColor(const ThemeSettings& theme);

// The accent's colour; `systemAccent` is the platform's, used for AccentChoice::system.
ColorPair color(AccentChoice accent, const ColorPair& systemAccent);
// Behind selected items: violet's own opaque tint, else the accent's colour at 0.2.
ColorPair selectionTint(AccentChoice accent, const ColorPair& systemAccent);

// `index` reduced into [0, count): a negative index counts from the end (-1 is the last).
std::size_t paletteIndex(std::int64_t index, std::size_t count);

// The stored choice for the account `id` (an address), else `fallback`, from accountPalette.
ColorPair accountColor(const ThemeSettings& theme, std::string_view id, std::int64_t fallback);

// From the lower-cased address's djb2 hash (seed 5381): its magnitude modulo 6.
std::size_t avatarPaletteIndex(std::string_view address);
ColorPair avatarColor(std::string_view address);

} // namespace tolvex
