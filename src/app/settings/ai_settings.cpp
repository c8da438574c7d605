/*
 * Maps a provider kind to what the AI pane shows for it: the visible rows, the placeholders, the
 * sentence on where mail goes and whether Save is offered. The functions work from their arguments
 * alone and keep no state, so they can be called again in any order. explanation() takes the host
 * it names from apiHost(), so those two switches have to stay in step.
 */
#include "app/settings/ai_settings.h"

namespace tolvex {

namespace {

// Ends without a full stop or a space because explanation() continues it with " goes to" or " is
// sent to".
constexpr const char* whatIsSent =
    "When you click an AI action, the sender, date, subject and text of the message(s) you asked about "
    "(never attachments)";

} // namespace

AISettings::Rows AISettings::rows(AIProviderKind kind,
                                  const std::optional<std::string>& onDeviceUnavailable) {
    Rows shown;
    // A reason passed in while another kind is chosen shows no warning.
    shown.onDeviceWarning = kind == AIProviderKind::appleOnDevice && onDeviceUnavailable.has_value();
    shown.keyRow = needsAPIKey(kind);
    shown.modelField = kind == AIProviderKind::anthropic || usesServerAddress(kind);
    shown.serverField = usesServerAddress(kind);
    return shown;
}

std::string AISettings::optionText(AIProviderKind kind) {
    return std::string(title(kind));
}

std::string AISettings::modelPlaceholder(AIProviderKind kind) {
    const std::string_view model = defaultModel(kind);
    return model.empty() ? std::string("Model name (required)") : std::string(model);
}

std::string AISettings::serverPlaceholder(AIProviderKind kind) {
    return std::string(defaultBaseURL(kind));
}

std::string AISettings::apiHost(AIProviderKind kind) {
    switch (kind) {
    case AIProviderKind::anthropic:
        return "api.anthropic.com";
    case AIProviderKind::openAI:
        return "api.openai.com";
    case AIProviderKind::openRouter:
        return "openrouter.ai";
    // A kind added to the sending cases of explanation() needs its host above, or the sentence
    // would name none.
    default:
        return "";
    }
}

std::string AISettings::explanation(AIProviderKind kind) {
    switch (kind) {
    case AIProviderKind::off:
        return "AI features are off. Nothing is sent anywhere.";
    case AIProviderKind::appleOnDevice:
        return "Summaries, replies, rewrites and translations run on this computer with its on-device model. "
               "Nothing leaves the computer.";
    case AIProviderKind::localServer:
        return std::string(whatIsSent) +
               " goes to the model server running on this computer. Each request is recorded in Network "
               "Activity.";
    case AIProviderKind::anthropic:
    case AIProviderKind::openAI:
    case AIProviderKind::openRouter:
        return std::string(whatIsSent) + " is sent to " + apiHost(kind) +
               " and handled under its terms. Each request is recorded in Network Activity. Nothing is sent "
               "in the background.";
    }
    return "";
}

std::string AISettings::keyFieldTitle(bool hasKey) {
    return hasKey ? "API key saved (enter a new one to replace)" : "API key";
}

bool AISettings::canSave(const std::string& typedKey, bool hasKey) {
    // Only emptiness is tested, so a key of blanks counts as typed even when none is stored.
    return !typedKey.empty() || hasKey;
}

} // namespace tolvex
