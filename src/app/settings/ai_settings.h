// What the AI pane of the settings window shows for each provider: its rows, their placeholders and the
// sentence on where the mail goes. Plain functions, any thread.
#pragma once

#include "app/ai_provider_kind.h"

#include <optional>
#include <string>

namespace tolvex {

struct AISettings {
    struct Rows {
        bool onDeviceWarning = false;
        bool keyRow = false;
        bool modelField = false;
        bool serverField = false;
        bool operator==(const Rows&) const = default;
    };

    // `onDeviceUnavailable`: the reason the on-device model cannot be used, none when it can.
    static Rows rows(AIProviderKind kind, const std::optional<std::string>& onDeviceUnavailable);

    // The option of the provider picker.
    static std::string optionText(AIProviderKind kind);
    // The "Model" field's placeholder: the default model where there is one, else "Model name (required)".
    static std::string modelPlaceholder(AIProviderKind kind);
    // The "Server" field's placeholder: the address the provider uses while the field is empty.
    static std::string serverPlaceholder(AIProviderKind kind);
    // Where the text of a message goes when an AI action runs.
    static std::string explanation(AIProviderKind kind);
    // The host of the provider's own API, named in the explanation whatever server address was typed;
    // empty for the kinds without one.
    static std::string apiHost(AIProviderKind kind);

    static std::string keyFieldTitle(bool hasKey);
    // Save is offered while a key is typed or one is stored (to remove it).
    static bool canSave(const std::string& typedKey, bool hasKey);

    static constexpr const char* savedStatus = "Saved in your keyring";
    static constexpr const char* removedStatus = "Removed";
    static constexpr const char* failedStatus = "Could not save: ";
};

} // namespace tolvex
