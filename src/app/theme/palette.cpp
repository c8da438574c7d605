/*
 * Picks colours from the fixed pairs in the header, by window background, accent, account or
 * sender address. Account and avatar colours come down to an index brought into the range of a
 * palette, so numbers of any size or sign can be used. Results stay light and dark pairs; choosing
 * between the two looks is left to the caller.
 */
#include "app/theme/palette.h"

#include "app/theme/djb2_hash.h"
#include "app/theme/theme_settings.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>

namespace tolvex {
namespace {

// color() answers for the system accent before calling this, so that label only completes the
// switch. The return after the switch covers values outside the enumeration.
constexpr ColorPair accentPair(AccentChoice accent) {
    switch (accent) {
    case AccentChoice::violet:
    case AccentChoice::system:
        return ColorPair::rgb(0x6B4EE6, 0x9C82F0);
    case AccentChoice::blue:
        return ColorPair::rgb(0x1F6FEB, 0x4A9BFF);
    case AccentChoice::pink:
        return ColorPair::rgb(0xD8487A, 0xEE6B97);
    case AccentChoice::red:
        return ColorPair::rgb(0xD93F3F, 0xF06A6A);
    case AccentChoice::orange:
        return ColorPair::rgb(0xD9731A, 0xF5A05A);
    case AccentChoice::green:
        return ColorPair::rgb(0x1F9D5B, 0x45C487);
    case AccentChoice::teal:
        return ColorPair::rgb(0x1C8F9A, 0x3CC0CB);
    case AccentChoice::graphite:
        return ColorPair::rgb(0x6B6B73, 0x9A9AA3);
    }
    return ColorPair::rgb(0x6B4EE6, 0x9C82F0);
}

std::string lowerCased(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string lower(text);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return lower;
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string lower;
    unicode.toUTF8String(lower);
    return lower;
}

} // namespace

ColorPair surfaceColor(const ThemeSettings& theme) {
    return *theme.background == WindowBackgroundStyle::glass ? palette::surfaceBase.withOpacity(0.72)
                                                             : palette::surfaceBase;
}

ColorPair sidebarSurfaceColor(const ThemeSettings& theme) {
    return *theme.background == WindowBackgroundStyle::glass ? palette::sidebarSurfaceBase.withOpacity(0.6)
                                                             : palette::sidebarSurfaceBase;
}

ColorPair color(AccentChoice accent, const ColorPair& systemAccent) {
    return accent == AccentChoice::system ? systemAccent : accentPair(accent);
}

// violetSelectionTint is opaque and hides what lies beneath, while the other tints let it show
// through.
ColorPair selectionTint(AccentChoice accent, const ColorPair& systemAccent) {
    if (accent == AccentChoice::violet) {
        return palette::violetSelectionTint;
    }
    return color(accent, systemAccent).withOpacity(0.2);
}

// The % operator keeps the sign of `index`, hence the added n: for -1 and 8, -1 + 8 = 7, and for
// 9, 1 + 8 = 9, which the last step brings to 1. `count` must not be zero.
std::size_t paletteIndex(std::int64_t index, std::size_t count) {
    const auto n = static_cast<std::int64_t>(count);
    return static_cast<std::size_t>(((index % n) + n) % n);
}

ColorPair accountColor(const ThemeSettings& theme, std::string_view id, std::int64_t fallback) {
    const ThemeSettings::AccountColors& stored = *theme.accountColors;
    const auto entry = stored.find(std::string(id));
    // A stored index may be any 64-bit integer, as loading does not check it against the palette;
    // paletteIndex brings it into range.
    const std::int64_t index = entry != stored.end() ? entry->second : fallback;
    return palette::accountPalette[paletteIndex(index, palette::accountPalette.size())];
}

std::size_t avatarPaletteIndex(std::string_view address) {
    const auto h = static_cast<std::uint64_t>(djb2Hash(5381, lowerCased(address)));
    // The magnitude in unsigned arithmetic, so the lowest signed value has one too (2^63).
    const std::uint64_t magnitude = (h >> 63) != 0 ? ~h + 1 : h;
    // A hash of -7 has magnitude 7 and gives index 1. An empty address leaves the seed as it is,
    // and 5381 % 6 gives 5. Changing the palette's size moves addresses to other colours.
    return static_cast<std::size_t>(magnitude % palette::avatarPalette.size());
}

ColorPair avatarColor(std::string_view address) {
    return palette::avatarPalette[avatarPaletteIndex(address)];
}

} // namespace tolvex
