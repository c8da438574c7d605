#pragma once

#include <optional>
#include <string>

namespace tolvex {

// Where the program's secrets live: items addressed by a service and an account text, each holding a byte
// string. Implementations are safe from any thread and may block while the store answers; keep them off
// the main thread (Keychain's asynchronous forms do).
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's data, or none when there is no such item. Throws KeychainFailure for anything else
    // (locked, unreachable, refused): a failure is never reported as "no item".
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;

    // Replaces the data of every item with that service and account, or adds one when there is none.
    // Throws KeychainFailure.
    virtual void save(const std::string& data, const std::string& service, const std::string& account) = 0;

    // Deletes every item with that service and account; a missing item is no failure. Throws
    // KeychainFailure.
    virtual void deleteItem(const std::string& service, const std::string& account) = 0;
};

} // namespace tolvex
