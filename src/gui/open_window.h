#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tolvex {

// Opens the app window with that identifier, or raises it when it is open; the value picks one of a
// kind (the draft id of a compose window) or a part of it (the pane of the settings window, a
// SettingsPane).
using OpenWindow = std::function<void(const QString& identifier, std::optional<std::int64_t> value)>;

} // namespace tolvex
