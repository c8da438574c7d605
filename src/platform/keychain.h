#pragma once

#include "platform/async/on_executor.h"
#include "platform/keychain_failure.h"
#include "platform/secret_store.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvex {

// The program's secrets (database key, mail passwords, OAuth token sets, AI keys) by service and account.
// A Keychain is a cheap handle on a SecretStore: Keychain::system() for the desktop's Secret Service,
// or any other store (MemorySecretStore in tests). Copies share the store.
//
// The plain forms block and are safe from any thread; code on the main thread uses the asynchronous
// forms, which run the call on the shared worker pool: `auto key = co_await keychain.readAsync(s, a);`.
class Keychain {
public:
    using Failure = KeychainFailure;

    // The database key item of the store-key service holds anything but 32 bytes.
    class WrongKeyLength : public std::runtime_error {
    public:
        explicit WrongKeyLength(std::size_t length);
    };

    static constexpr const char* storeKeyService = "com.orvand.tolvexmail.store-key";
    static constexpr const char* storeKeyAccount = "default";
    static constexpr const char* imapPasswordService = "com.orvand.tolvexmail.imap-password";
    static constexpr const char* oauthTokensService = "com.orvand.tolvexmail.oauth-tokens";
    static constexpr const char* aiKeyService = "com.orvand.tolvexmail.ai-key";
    static constexpr std::size_t storeKeyLength = 32;

    explicit Keychain(std::shared_ptr<SecretStore> store);

    // The Secret Service of the desktop session, one store for the whole process.
    static Keychain system();

    // The account text of a mail account's items: its user name and IMAP host joined by "@".
    static std::string accountFor(const std::string& userName, const std::string& imapHost);

    // The item's data, or none when there is no such item. Throws Failure.
    std::optional<std::string> read(const std::string& service, const std::string& account) const;
    // Updates the item's data, or adds the item. Throws Failure.
    void save(const std::string& data, const std::string& service, const std::string& account) const;
    // Deletes the item; a missing item is fine, and a failure is logged at warning level, never thrown.
    void deleteItem(const std::string& service, const std::string& account) const noexcept;

    // The database key, or none when the item is missing. Throws Failure, or WrongKeyLength when the item
    // holds anything but 32 bytes.
    std::optional<std::string> readStoreKey() const;

    ExecutorAwaiter<std::function<std::optional<std::string>()>> readAsync(std::string service,
                                                                           std::string account) const;
    ExecutorAwaiter<std::function<void()>> saveAsync(std::string data, std::string service,
                                                     std::string account) const;
    ExecutorAwaiter<std::function<void()>> deleteAsync(std::string service, std::string account) const;
    ExecutorAwaiter<std::function<std::optional<std::string>()>> readStoreKeyAsync() const;

    const std::shared_ptr<SecretStore>& store() const noexcept { return store_; }

private:
    std::shared_ptr<SecretStore> store_;
};

} // namespace tolvex
