// The accounts' passwords and OAuth token sets in the keychain.
#include "app/accounts/account_servers.h"
#include "app/app_model.h"
#include "net/http/access_token_provider.h"
#include "net/http/oauth_client.h"
#include "platform/async/run_loop.h"
#include "platform/log.h"
#include "platform/utf8_repair.h"

namespace tolvex {

// Turns an account into a mail credential, from the stored password or, for OAuth, from the stored
// token set wrapped in a provider that can renew it. A missing entry, a password that is not
// UTF-8, tokens that do not parse or an unknown OAuth provider give an empty result. Renewed
// tokens come back through a callback to saveOAuthTokens, under the key they were read with.
Task<std::optional<MailCredential>> AppModel::credentialFor(std::shared_ptr<AppModel> model,
                                                            AccountConfig account) {
    const std::string key = account.credentialKey();
    const Keychain keychain = model->keychain();
    if (!account.isOAuth()) {
        const std::optional<std::string> password =
            co_await keychain.readAsync(Keychain::imapPasswordService, key);
        if (!password || !isValidUtf8(*password)) {
            co_return std::nullopt;
        }
        co_return MailCredential::withPassword(*password);
    }

    const std::optional<std::string> stored = co_await keychain.readAsync(Keychain::oauthTokensService, key);
    if (!stored) {
        co_return std::nullopt;
    }
    OAuthTokens tokens;
    try {
        tokens = OAuthTokens::fromJSON(*stored);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    const auto& providers = model->environment().oauthProviders;
    // A function set in the environment replaces the built-in table entirely: its empty answer is
    // not followed by a second look-up.
    std::optional<OAuthProvider> provider =
        providers ? providers(account.auth) : oauthProviderForAccount(account.auth);
    if (!provider) {
        co_return std::nullopt;
    }
    OAuthClient client(std::move(*provider), model->ledger.get(),
                       std::make_shared<LedgeredHTTP::Configuration>());
    // The callback lives as long as the token provider, so a strong pointer here would keep the
    // model alive with it. Tokens renewed after the model is gone are not saved.
    const std::weak_ptr<AppModel> weak = model;
    auto onRefresh = [weak, key](const OAuthTokens& renewed) {
        if (const auto owner = weak.lock()) {
            owner->saveOAuthTokens(renewed, key);
        }
    };
    auto provided =
        std::make_shared<AccessTokenProvider>(std::move(tokens), std::move(client), std::move(onRefresh));
    co_return MailCredential::withOAuth(std::move(provided));
}

void AppModel::saveOAuthTokens(const OAuthTokens& tokens, const std::string& key) {
    try {
        keychain().save(tokens.toJSON(), Keychain::oauthTokensService, key);
    } catch (const std::exception& error) {
        const std::string text = "The renewed sign-in of " + key + " could not be saved in the keyring (" +
                                 error.what() + "); it is saved again at the next renewal.";
        Log::warning(text);
        const std::weak_ptr<AppModel> weak = weak_from_this();
        // The error is set from the loop, not in the middle of the renewal that called this
        // method. The model may be gone by the time the posted function runs, hence the weak
        // pointer.
        loop().post([weak, text] {
            if (const auto model = weak.lock()) {
                model->lastError = text;
            }
        });
    }
}

} // namespace tolvex
