/*
 * Gives the same fixed reason on every call, so callers find the model unavailable.
 */
#include "app/on_device_model.h"

namespace tolvex {

std::optional<std::string> onDeviceModelUnavailableReason() {
    return "The on-device model is not available on this system.";
}

} // namespace tolvex
