/*
 * Moves the AI choice between its struct and one JSON setting, and the API keys between callers
 * and the keychain. Loading a choice falls back to the default as a whole, never member by member.
 * Keys are filed under the raw text of the provider kind, so that text ties together the setting,
 * the load, the save and the delete.
 */
#include "app/ai_config.h"

#include "platform/ascii_text.h"
#include "platform/keychain.h"
#include "platform/log.h"
#include "platform/user_defaults.h"
#include "platform/utf8_repair.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <span>

namespace tolvex {

AIConfig loadAIConfig(const UserDefaults& defaults) {
    const std::optional<nlohmann::json> entry = defaults.value(AIConfig::settingsKey);
    if (!entry || !entry->is_object()) {
        return {};
    }
    const auto kind = entry->find("kind");
    const auto model = entry->find("model");
    const auto baseURL = entry->find("baseURL");
    // All three members must be present as strings, though an empty string is accepted. The type
    // checks come before get<std::string>(), which would throw on another type.
    if (kind == entry->end() || model == entry->end() || baseURL == entry->end() || !kind->is_string() ||
        !model->is_string() || !baseURL->is_string()) {
        return {};
    }
    const std::optional<AIProviderKind> parsed = fromRaw<AIProviderKind>(kind->get<std::string>());
    if (!parsed) {
        return {};
    }
    return AIConfig{*parsed, model->get<std::string>(), baseURL->get<std::string>()};
}

void saveAIConfig(UserDefaults& defaults, const AIConfig& config) {
    nlohmann::json entry = nlohmann::json::object();
    entry["kind"] = std::string(toRaw(config.kind));
    entry["model"] = config.model;
    entry["baseURL"] = config.baseURL;
    try {
        // Catching here lets a caller, such as the model's effect on `aiConfig`, assign without
        // handling a failed write.
        defaults.set(AIConfig::settingsKey, std::move(entry));
    } catch (const std::exception& error) {
        Log::warning(std::string("Could not save the AI settings: ") + error.what());
    }
}

Task<std::optional<std::string>> loadAPIKey(Keychain keychain, AIProviderKind kind) {
    const std::optional<std::string> stored =
        co_await keychain.readAsync(Keychain::aiKeyService, std::string(toRaw(kind)));
    if (!stored) {
        co_return std::nullopt;
    }
    // Invalid sequences become U+FFFD; the text is otherwise returned as stored.
    std::string key;
    appendRepairedUtf8(key, std::span(reinterpret_cast<const std::uint8_t*>(stored->data()), stored->size()));
    co_return key;
}

Task<void> saveAPIKey(Keychain keychain, std::string key, AIProviderKind kind) {
    // Only this side trims; loadAPIKey returns blanks that another writer stored. The copy no
    // longer depends on `key`.
    const std::string trimmed(trimmedASCII(key));
    if (trimmed.empty()) {
        // Straight to the store, whose delete reports a locked or unreachable keyring (a missing item is
        // no failure); Keychain::deleteItem would only log it.
        std::function<void()> remove = [store = keychain.store(), account = std::string(toRaw(kind))] {
            store->deleteItem(Keychain::aiKeyService, account);
        };
        // The lambda owns its store pointer and account name, so it needs nothing from this
        // coroutine's frame while it runs on the executor.
        co_await onExecutor(std::move(remove));
        co_return;
    }
    co_await keychain.saveAsync(trimmed, Keychain::aiKeyService, std::string(toRaw(kind)));
}

} // namespace tolvex
