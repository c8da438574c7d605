/*
 * Reads and writes the per-address colour choices in the theme, and turns a choice or a list
 * position into a valid palette index.
 */
#include "app/settings/account_colors.h"

#include "app/theme/palette.h"
#include "app/theme/theme_settings.h"

namespace tolvex {

int accountColorIndex(std::optional<std::int64_t> stored, std::size_t accountIndex) {
    const std::int64_t index = stored.value_or(static_cast<std::int64_t>(accountIndex));
    const auto count = static_cast<std::int64_t>(palette::accountPalette.size());
    // C++ keeps the sign of the dividend in a remainder, hence the second step: with eight
    // colours, -1 gives -1, then 7, while 9 gives 1.
    return static_cast<int>(((index % count) + count) % count);
}

std::optional<std::int64_t> storedAccountColor(const ThemeSettings& theme, const std::string& address) {
    const ThemeSettings::AccountColors& colors = *theme.accountColors;
    const auto found = colors.find(address);
    if (found == colors.end()) {
        return std::nullopt;
    }
    return found->second;
}

void chooseAccountColor(ThemeSettings& theme, const std::string& address, int index) {
    // Changes a copy and assigns it back whole, which keeps the other addresses' choices.
    ThemeSettings::AccountColors colors = *theme.accountColors;
    colors[address] = index;
    theme.accountColors = std::move(colors);
}

} // namespace tolvex
