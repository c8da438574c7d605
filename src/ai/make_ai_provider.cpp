/*
 * Turns a saved AI choice into a ready provider, or throws the AIError that says what is lacking.
 * The switch finishes the off, on-device and Anthropic cases by itself. The three remaining kinds
 * leave it and share the code below, which settles the address first and then the key, because
 * they differ only in address and in whether a key is required.
 */
#include "ai/make_ai_provider.h"

#include "ai/ai_error.h"
#include "ai/anthropic_provider.h"
#include "ai/apple_on_device_provider.h"
#include "ai/open_ai_compatible_provider.h"
#include "net/http/ledgered_http.h"
#include "platform/url.h"

#include <chrono>

namespace tolvex {

namespace {

LedgeredHTTP providerHTTP(std::shared_ptr<NetworkLedger> ledger) {
    return LedgeredHTTP(std::move(ledger), std::make_shared<LedgeredHTTP::Configuration>(),
                        std::chrono::seconds(180));
}

} // namespace

Task<std::shared_ptr<const AIProvider>> makeAIProvider(AIConfig config, std::shared_ptr<NetworkLedger> ledger,
                                                       Keychain keychain) {
    switch (config.kind) {
    case AIProviderKind::off:
        throw AIError::notConfigured();
    case AIProviderKind::appleOnDevice:
        co_return std::make_shared<AppleOnDeviceProvider>();
    case AIProviderKind::anthropic: {
        const std::optional<std::string> key = co_await loadAPIKey(keychain, config.kind);
        if (!key) {
            throw AIError::unavailable("Add your Anthropic API key in Settings > AI.");
        }
        // An empty model falls back to a default here. The OpenAI-compatible kinds pass theirs on
        // as it is, and their provider refuses an empty one when it builds a request.
        const std::string model = config.model.empty() ? AnthropicProvider::defaultModel : config.model;
        co_return std::make_shared<AnthropicProvider>(*key, model, "low", providerHTTP(ledger));
    }
    case AIProviderKind::localServer:
    case AIProviderKind::openAI:
    case AIProviderKind::openRouter:
        break;
    }
    // An address in the configuration wins over the default for the kind.
    const std::string address =
        config.baseURL.empty() ? std::string(defaultBaseURL(config.kind)) : config.baseURL;
    const std::optional<Url> url = Url::parse(address);
    if (!url) {
        throw AIError::unavailable("The server address is not valid.");
    }
    // A local server gets no key and returns before the keychain is read, so a missing key cannot
    // stop it.
    if (config.kind == AIProviderKind::localServer) {
        co_return std::make_shared<OpenAICompatibleProvider>(*url, std::nullopt, config.model,
                                                             providerHTTP(ledger));
    }
    const std::optional<std::string> key = co_await loadAPIKey(keychain, config.kind);
    if (!key) {
        throw AIError::unavailable("Add your API key in Settings > AI.");
    }
    co_return std::make_shared<OpenAICompatibleProvider>(*url, *key, config.model, providerHTTP(ledger));
}

} // namespace tolvex
