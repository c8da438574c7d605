// The panes of the settings window, in the order of its sidebar, stored under "settingsPane".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex {

enum class SettingsPane { general, appearance, sending, privacy, ai, agents, terminal, shortcuts };

inline constexpr std::array<SettingsPane, 8> allSettingsPanes = {
    SettingsPane::general, SettingsPane::appearance, SettingsPane::sending,  SettingsPane::privacy,
    SettingsPane::ai,      SettingsPane::agents,     SettingsPane::terminal, SettingsPane::shortcuts};

std::string_view rawValue(SettingsPane pane);
// Any text that is no pane's raw value (or none at all) reads as general.
SettingsPane settingsPaneFromRaw(const std::optional<std::string>& raw);

std::string paneTitle(SettingsPane pane);
std::string paneSubtitle(SettingsPane pane);
// The symbol name of the pane's sidebar row.
std::string paneSymbol(SettingsPane pane);

} // namespace tolvex
