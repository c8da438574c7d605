// The one way to get a provider for the saved AI choice. Nothing is cached: each AI operation builds
// its own, with the key as the keychain holds it at that moment.
#pragma once

#include "ai/ai_provider.h"
#include "app/ai_config.h"
#include "platform/async/task.h"
#include "platform/keychain.h"

#include <memory>

namespace tolvex {

class NetworkLedger;

// Throws AIError::notConfigured for off, AIError::unavailable for a bad address or a missing key
// (the address is checked first), and Keychain::Failure when reading the key fails.
Task<std::shared_ptr<const AIProvider>> makeAIProvider(AIConfig config, std::shared_ptr<NetworkLedger> ledger,
                                                       Keychain keychain);

} // namespace tolvex
