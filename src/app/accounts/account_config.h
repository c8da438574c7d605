// One configured mail account, as "accounts.json" describes it. A plain value whose identity is its
// e-mail address; passwords and tokens never live here (they are in the secret store).
#pragma once

#include "content/mail_address.h"
#include "sync/session/server_endpoint.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex {

struct AccountConfig {
    enum class AuthKind { password, microsoft, google };

    std::string email;
    std::string displayName;
    ServerEndpoint imap;
    std::optional<ServerEndpoint> smtp;
    std::string username;
    std::optional<AuthKind> auth;
    std::optional<std::vector<MailAddress>> aliases;

    bool operator==(const AccountConfig&) const = default;

    const std::string& id() const { return email; }
    bool isOAuth() const { return auth == AuthKind::microsoft || auth == AuthKind::google; }

    // The account address (named with the display name unless that equals the address), then the
    // aliases whose address differs, ignoring case, from the account address.
    std::vector<MailAddress> ownAddresses() const;

    // The name of the account's items in the secret store: user name, "@", IMAP host, unchanged.
    std::string credentialKey() const;
};

std::string_view toRaw(AccountConfig::AuthKind kind);
template <typename Enum> std::optional<Enum> fromRaw(std::string_view raw);
template <> std::optional<AccountConfig::AuthKind> fromRaw<AccountConfig::AuthKind>(std::string_view raw);

// The JSON object of one account: absent optionals are left out. from_json throws
// nlohmann::json::exception or std::runtime_error for a missing, null or mistyped required value and
// for an unknown "auth" or "security" text.
void to_json(nlohmann::json& json, const AccountConfig& account);
void from_json(const nlohmann::json& json, AccountConfig& account);

} // namespace tolvex
