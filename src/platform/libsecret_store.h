#pragma once

#include "platform/secret_store.h"

namespace tolvex {

// The Secret Service of the desktop session (gnome-keyring, KWallet...) through libsecret. Items carry the
// attributes "service" and "account". A locked item or default keyring is a KeychainFailure: nothing here
// ever shows an unlock prompt, and nothing locked is ever reported as missing.
//
// When DBUS_SESSION_BUS_ADDRESS is unset (agent clients start servers with a stripped environment), the
// first call uses $XDG_RUNTIME_DIR/bus or /run/user/<uid>/bus when that socket exists.
class LibsecretStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void save(const std::string& data, const std::string& service, const std::string& account) override;
    void deleteItem(const std::string& service, const std::string& account) override;
};

} // namespace tolvex
