// The AI provider the user picked for the whole app, with what the settings pane shows for each.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tolvex {

enum class AIProviderKind { off, appleOnDevice, localServer, anthropic, openAI, openRouter };

// In the order the settings pane lists them.
inline constexpr std::array<AIProviderKind, 6> allAIProviderKinds = {
    AIProviderKind::off,       AIProviderKind::appleOnDevice, AIProviderKind::localServer,
    AIProviderKind::anthropic, AIProviderKind::openAI,        AIProviderKind::openRouter};

std::string_view toRaw(AIProviderKind kind);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
// Exactly one of the six raw values (case-sensitive), or none.
template <> std::optional<AIProviderKind> fromRaw<AIProviderKind>(std::string_view raw);

std::string_view title(AIProviderKind kind);
bool needsAPIKey(AIProviderKind kind);
bool usesServerAddress(AIProviderKind kind);
// Empty: none (anthropic's own public address is used by its provider).
std::string_view defaultBaseURL(AIProviderKind kind);
// Empty: none.
std::string_view defaultModel(AIProviderKind kind);

} // namespace tolvex
