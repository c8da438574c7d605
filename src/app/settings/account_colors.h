// The colour of each account in the Appearance pane: the stored choice, else its place in the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvex {

class ThemeSettings;

// (stored, else accountIndex) modulo the account palette's eight colours, never negative.
int accountColorIndex(std::optional<std::int64_t> stored, std::size_t accountIndex);
// The stored choice for `address` in `theme`, if any.
std::optional<std::int64_t> storedAccountColor(const ThemeSettings& theme, const std::string& address);
// Stores `index` for `address` alone, replacing an earlier choice.
void chooseAccountColor(ThemeSettings& theme, const std::string& address, int index);

} // namespace tolvex
