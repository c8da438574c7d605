// Server settings that follow from an account's kind: the OAuth provider that refreshes its tokens and
// the fixed servers of Microsoft accounts. Plain functions on any thread.
#pragma once

#include "app/accounts/account_config.h"
#include "net/http/oauth_provider.h"
#include "sync/session/server_endpoint.h"

#include <optional>
#include <string>

namespace tolvex {

struct MicrosoftServers {
    ServerEndpoint imap;
    ServerEndpoint smtp;
    // The address belongs to Microsoft's consumer mail service.
    bool personal = false;

    bool operator==(const MicrosoftServers&) const = default;
};

// Google or Microsoft with the build's client registration; absent for password accounts and when the
// build carries no client id for the provider.
std::optional<OAuthProvider> oauthProviderForAccount(std::optional<AccountConfig::AuthKind> kind);

MicrosoftServers microsoftServers(const std::string& address);

} // namespace tolvex
