// Whether this system offers an on-device language model: read by the AI provider and by the settings.
#pragma once

#include <optional>
#include <string>

namespace tolvex {

// None when the on-device model can be used now, else the sentence that says why not.
std::optional<std::string> onDeviceModelUnavailableReason();

} // namespace tolvex
