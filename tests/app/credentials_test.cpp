// The accounts' passwords and OAuth token sets in the keychain.
#include "app/model_fixture.h"
#include "net/http/access_token_provider.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Checks how an account's settings and the keychain together yield a mail credential, and how
// renewed OAuth tokens are written back. The lookup runs as a task on the fixture's loop and has
// three results to keep apart: a usable credential, none, or a keychain error. Passwords and token
// sets lie under separate services, keyed by user name and IMAP host.
AccountConfig account(std::string username, std::optional<AccountConfig::AuthKind> auth) {
    AccountConfig config;
    config.email = "ann@example.com";
    config.displayName = "Ann";
    config.imap = {"imap.example.com", 993, TransportSecurity::implicitTLS};
    config.username = std::move(username);
    config.auth = auth;
    return config;
}

const OAuthTokens tokens{"access-1", "refresh-1",
                         Timestamp(std::chrono::seconds(4'102'444'800))}; // far ahead: no renewal

// Read without error, and nothing usable stored.
bool isAbsent(const Outcome<std::optional<MailCredential>>& outcome) {
    // An unfinished task or a keychain error does not count as absent, so a locked keyring cannot
    // pass for a missing password.
    return outcome.done && !outcome.error && outcome.value && !outcome.value->has_value();
}

// Remakes the model with a chosen provider lookup, keeping the rest of the base fixture's
// environment, so items put into the fixture's keychain are what the new model reads.
struct CredentialFixture : ModelFixture {
    std::shared_ptr<AppModel> model;

    explicit CredentialFixture(bool withGoogle = true) {
        AppModel::Environment environment = makeModel()->environment();
        if (withGoogle) {
            // Only Google gets a provider. Nullopt for the other kinds acts as a build without a
            // client id for them.
            environment.oauthProviders =
                [](std::optional<AccountConfig::AuthKind> kind) -> std::optional<OAuthProvider> {
                if (kind == AccountConfig::AuthKind::google) {
                    return OAuthProvider::google("client-id", std::nullopt);
                }
                return std::nullopt;
            };
        }
        model = AppModel::make(environment);
    }

    // Runs the lookup to its end on the loop, so a failure comes back as a value to compare
    // instead of an exception.
    Outcome<std::optional<MailCredential>> credentialFor(const AccountConfig& config) {
        return runToEnd(loop, AppModel::credentialFor(model, config));
    }
};

TEST(Credentials, PasswordAccountsReadTheirPasswordItemByUserAndHost) {
    CredentialFixture fixture;
    fixture.secrets->save("s3cret", Keychain::imapPasswordService, "ann@imap.example.com");
    // An account with no stored sign-in kind is treated as a password account.
    for (const auto auth :
         {std::optional<AccountConfig::AuthKind>(), std::optional(AccountConfig::AuthKind::password)}) {
        const auto found = fixture.credentialFor(account("ann", auth));
        ASSERT_TRUE(found.value && found.value->has_value());
        EXPECT_EQ(found.value->value().kind, MailCredential::Kind::password);
        EXPECT_EQ(found.value->value().password, "s3cret");
    }
    // The key keeps the letter case of the user name, and follows the IMAP host.
    EXPECT_TRUE(isAbsent(fixture.credentialFor(account("Ann", std::nullopt))));
    AccountConfig moved = account("ann", std::nullopt);
    moved.imap.host = "mail.example.com";
    EXPECT_TRUE(isAbsent(fixture.credentialFor(moved)));

    // These two bytes are not valid UTF-8. Such an item counts as no password at all, not as an
    // error.
    fixture.secrets->save(std::string("\xff\xfe", 2), Keychain::imapPasswordService, "ann@imap.example.com");
    EXPECT_TRUE(isAbsent(fixture.credentialFor(account("ann", std::nullopt))));

    // A keychain that cannot be read must be reported as an error, since the password may well be
    // there.
    fixture.secrets->setFailure(KeychainFailure(2, "The keyring is locked."));
    const auto locked = fixture.credentialFor(account("ann", std::nullopt));
    EXPECT_EQ(locked.error, "Keychain error 2: The keyring is locked.");
}

TEST(Credentials, OAuthAccountsGetATokenProviderOnlyWithReadableTokensAndAClientId) {
    CredentialFixture fixture;
    const AccountConfig google = account("ann@example.com", AccountConfig::AuthKind::google);
    fixture.secrets->save(tokens.toJSON(), Keychain::oauthTokensService, google.credentialKey());
    const auto found = fixture.credentialFor(google);
    ASSERT_TRUE(found.value && found.value->has_value()) << found.error.value_or("");
    ASSERT_EQ(found.value->value().kind, MailCredential::Kind::oauth);
    EXPECT_EQ(found.value->value().tokenProvider->tokens(), tokens);
    // The time asked about lies before the expiry of the token set, so the stored access token is
    // returned without a renewal.
    EXPECT_EQ(found.value->value().tokenProvider->accessToken(Timestamp(std::chrono::seconds(1'700'000'000))),
              "access-1");

    // A Microsoft account on a build without a Microsoft client id.
    AccountConfig microsoft = google;
    // The fixture's lookup has no provider for this kind, so no token provider can be made.
    microsoft.auth = AccountConfig::AuthKind::microsoft;
    EXPECT_TRUE(isAbsent(fixture.credentialFor(microsoft)));

    // Replaces the good token set with text that cannot be parsed, which again means absent and
    // not an error.
    fixture.secrets->save("not a token set", Keychain::oauthTokensService, google.credentialKey());
    const auto unreadable = fixture.credentialFor(google);
    EXPECT_FALSE(unreadable.error.has_value());
    EXPECT_TRUE(isAbsent(unreadable));
}

TEST(Credentials, RenewedTokensReplaceTheItemAndAFailedSaveIsShown) {
    CredentialFixture fixture;
    // The user name is itself an address here, so the key holds two "@" signs.
    const std::string key = "ann@example.com@imap.example.com";
    OAuthTokens renewed = tokens;
    renewed.accessToken = "access-2";
    fixture.model->saveOAuthTokens(renewed, key);
    renewed.accessToken = "access-3";
    // The second save under the same key must overwrite the first, leaving one item that holds
    // access-3.
    fixture.model->saveOAuthTokens(renewed, key);
    EXPECT_EQ(fixture.secrets->itemCount(), 1u);
    const std::optional<std::string> stored = fixture.secrets->read(Keychain::oauthTokensService, key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(OAuthTokens::fromJSON(*stored), renewed);
    // The expiry is stored as a whole number of seconds.
    EXPECT_NE(stored->find("\"expiresAt\":4102444800"), std::string::npos) << *stored;

    // The save does not throw when the keychain fails. The message is looked for in the model
    // after the loop has run.
    fixture.secrets->setFailure(KeychainFailure(2, "The keyring is locked."));
    fixture.model->saveOAuthTokens(tokens, key);
    fixture.loop.runUntilIdle();
    ASSERT_TRUE(fixture.model->lastError->has_value());
    EXPECT_NE(fixture.model->lastError->value().find("saved again at the next renewal"), std::string::npos);
    // The set failure hits reads too, so it is lifted before the item is read back.
    fixture.secrets->setFailure(std::nullopt);
    // The failed save tried to store access-1; finding access-3 shows that the earlier item was
    // left whole.
    EXPECT_EQ(OAuthTokens::fromJSON(*fixture.secrets->read(Keychain::oauthTokensService, key)), renewed);
}

} // namespace
} // namespace tolvex::test
