/*
 * Turns a pane into its stored key, title, subtitle and symbol, and a stored key back into a pane.
 * Both directions read one table indexed by the enum's numeric value.
 */
#include "app/settings/settings_pane.h"

namespace tolvex {

namespace {

struct PaneText {
    const char* raw;
    const char* title;
    const char* subtitle;
    const char* symbol;
};

const PaneText& text(SettingsPane pane) {
    // The rows must keep the order of SettingsPane: terminal has the value 6 and reads the seventh
    // row. A swapped row would still compile but give a pane another's title and stored key. A new
    // pane needs a row here and a place in allSettingsPanes, or its key reads back as general.
    static const std::array<PaneText, 8> texts = {{
        {"general", "General", "Notifications, undo time, follow-ups, default mail app", "gearshape"},
        {"appearance", "Appearance", "Theme, colours, list density and text size", "paintpalette"},
        {"sending", "Sending", "Signatures and extra addresses to send from", "paperplane"},
        {"privacy", "Privacy", "Senders whose images load, and your Google data", "hand.raised"},
        {"ai", "AI", "Off unless you choose a provider", "sparkles"},
        {"agents", "Agents", "What AI agents on this computer may do with your mail", "cpu"},
        {"terminal", "Terminal", "The tolvex command", "terminal"},
        {"shortcuts", "Keys and Search", "Keyboard shortcuts and search filters", "keyboard"},
    }};
    return texts[static_cast<std::size_t>(pane)];
}

} // namespace

std::string_view rawValue(SettingsPane pane) {
    return text(pane).raw;
}

SettingsPane settingsPaneFromRaw(const std::optional<std::string>& raw) {
    for (const SettingsPane pane : allSettingsPanes) {
        // Tests for a value before reading it; the match is exact, so "Privacy" gives general.
        if (raw && *raw == rawValue(pane)) {
            return pane;
        }
    }
    return SettingsPane::general;
}

std::string paneTitle(SettingsPane pane) {
    return text(pane).title;
}

std::string paneSubtitle(SettingsPane pane) {
    return text(pane).subtitle;
}

std::string paneSymbol(SettingsPane pane) {
    return text(pane).symbol;
}

} // namespace tolvex
