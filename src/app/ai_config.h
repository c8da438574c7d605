// The saved AI provider choice: kind, model and server address, kept as the "aiConfig" setting; and the
// API keys, one Secret Service item per kind, which never enter the setting.
#pragma once

#include "app/ai_provider_kind.h"
#include "platform/async/task.h"

#include <optional>
#include <string>

namespace tolvex {

class Keychain;
class UserDefaults;

struct AIConfig {
    AIProviderKind kind = AIProviderKind::off;
    // Empty: the kind's default model.
    std::string model;
    // Empty: the kind's default address. Only for kinds that use a server address.
    std::string baseURL;

    bool operator==(const AIConfig&) const = default;

    static constexpr const char* settingsKey = "aiConfig";
};

// The saved choice; a missing or unreadable entry (a missing member, a wrong type, an unknown kind)
// gives the default (off). Reports nothing.
AIConfig loadAIConfig(const UserDefaults& defaults);
// Writes the entry; a failed write is logged and otherwise ignored.
void saveAIConfig(UserDefaults& defaults, const AIConfig& config);

// The stored key of `kind`, as stored, or none. Runs on the worker pool. Throws Keychain::Failure.
Task<std::optional<std::string>> loadAPIKey(Keychain keychain, AIProviderKind kind);
// Stores `key` trimmed, or deletes the item when nothing is left (a missing item is fine). Runs on the
// worker pool. Throws Keychain::Failure when the keyring refuses the write or the delete.
Task<void> saveAPIKey(Keychain keychain, std::string key, AIProviderKind kind);

} // namespace tolvex
