// The on-device language model. This system offers none, so the provider always reports itself
// unavailable; it sends nothing anywhere and writes no network ledger row.
#pragma once

#include "ai/ai_provider.h"

#include <optional>
#include <string>

namespace tolvex {

class AppleOnDeviceProvider : public AIProvider {
public:
    // None when the model can be used now, else the sentence that says why not.
    static std::optional<std::string> unavailableReason();

    std::string destination() const override { return "On this computer"; }
    bool onDevice() const override { return true; }
    // Throws AIError::unavailable with unavailableReason().
    Task<std::string> complete(AIRequest request) const override;
};

} // namespace tolvex
