/*
 * Converts an account to and from its JSON object and derives values from it, such as the user's
 * own addresses and the credential key. The sign-in kind passes through toRaw and fromRaw, so the
 * stored text and the enum stay in step. Optional values are left out when absent, and reading
 * treats null the same as a missing key.
 */
#include "app/accounts/account_config.h"

#include "platform/ascii_text.h"
#include "platform/keychain.h"
#include "sync/session/server_endpoint_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tolvex {

namespace {

nlohmann::json addressJSON(const MailAddress& address) {
    nlohmann::json object = {{"address", address.address}};
    if (address.name) {
        object["name"] = *address.name;
    }
    return object;
}

MailAddress addressFromJSON(const nlohmann::json& json) {
    MailAddress address;
    address.address = json.at("address").get<std::string>();
    // Only the name may be missing or null. A missing or null "address" throws from the line above
    // and so fails the whole account.
    if (const auto name = json.find("name"); name != json.end() && !name->is_null()) {
        address.name = name->get<std::string>();
    }
    return address;
}

// Present and not null.
const nlohmann::json* optionalKey(const nlohmann::json& json, const char* key) {
    // The pointer refers into `json`, so it is valid only as long as that object lives and is not
    // changed.
    const auto found = json.find(key);
    return found == json.end() || found->is_null() ? nullptr : &*found;
}

} // namespace

std::vector<MailAddress> AccountConfig::ownAddresses() const {
    std::vector<MailAddress> addresses;
    addresses.push_back(MailAddress::make(displayName == email ? std::optional<std::string>()
                                                               : std::optional<std::string>(displayName),
                                          email));
    if (aliases) {
        for (const MailAddress& alias : *aliases) {
            if (!equalsIgnoringASCIICase(alias.address, email)) {
                addresses.push_back(alias);
            }
        }
    }
    return addresses;
}

// A change to the user name or the IMAP host changes this key, and items stored under the old key
// are then no longer found through it.
std::string AccountConfig::credentialKey() const {
    return Keychain::accountFor(username, imap.host);
}

// These texts are written to the accounts JSON. Changing one would make from_json reject accounts
// saved with the old text. The final return covers a value outside the enumerators.
std::string_view toRaw(AccountConfig::AuthKind kind) {
    switch (kind) {
    case AccountConfig::AuthKind::password:
        return "password";
    case AccountConfig::AuthKind::microsoft:
        return "microsoft";
    case AccountConfig::AuthKind::google:
        return "google";
    }
    return "password";
}

template <> std::optional<AccountConfig::AuthKind> fromRaw<AccountConfig::AuthKind>(std::string_view raw) {
    // Comparing through toRaw keeps one table of texts for both directions. A new kind must be
    // added to this list as well, or its stored text would be read as unknown. The match is exact,
    // including letter case.
    for (const auto kind : {AccountConfig::AuthKind::password, AccountConfig::AuthKind::microsoft,
                            AccountConfig::AuthKind::google}) {
        if (toRaw(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const AccountConfig& account) {
    json = nlohmann::json::object();
    json["email"] = account.email;
    json["displayName"] = account.displayName;
    json["imap"] = account.imap;
    if (account.smtp) {
        json["smtp"] = *account.smtp;
    }
    json["username"] = account.username;
    if (account.auth) {
        json["auth"] = std::string(toRaw(*account.auth));
    }
    // An empty list is written as [] and read back as an empty list, which stays distinct from no
    // list at all; the defaulted equality tells the two apart.
    if (account.aliases) {
        nlohmann::json aliases = nlohmann::json::array();
        for (const MailAddress& alias : *account.aliases) {
            aliases.push_back(addressJSON(alias));
        }
        json["aliases"] = std::move(aliases);
    }
}

void from_json(const nlohmann::json& json, AccountConfig& account) {
    // Everything is read into a separate value and moved over at the end, so an exception part way
    // leaves `account` unchanged.
    AccountConfig decoded;
    decoded.email = json.at("email").get<std::string>();
    decoded.displayName = json.at("displayName").get<std::string>();
    decoded.imap = json.at("imap").get<ServerEndpoint>();
    decoded.username = json.at("username").get<std::string>();
    if (const nlohmann::json* smtp = optionalKey(json, "smtp")) {
        decoded.smtp = smtp->get<ServerEndpoint>();
    }
    if (const nlohmann::json* auth = optionalKey(json, "auth")) {
        const std::string raw = auth->get<std::string>();
        decoded.auth = fromRaw<AccountConfig::AuthKind>(raw);
        // An unknown kind has to throw: left empty, it would look the same as an account that
        // names no kind.
        if (!decoded.auth) {
            throw std::runtime_error("Unknown sign-in kind \"" + raw + "\".");
        }
    }
    if (const nlohmann::json* aliases = optionalKey(json, "aliases")) {
        std::vector<MailAddress> list;
        // get_ref throws when "aliases" is not an array, so a wrong type is not taken for an empty
        // list.
        for (const nlohmann::json& alias : aliases->get_ref<const nlohmann::json::array_t&>()) {
            list.push_back(addressFromJSON(alias));
        }
        decoded.aliases = std::move(list);
    }
    account = std::move(decoded);
}

} // namespace tolvex
