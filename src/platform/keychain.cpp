/*
 * Gives callers one handle for secrets and forwards each plain call to the shared SecretStore,
 * adding two policies of its own: deletion never throws, and the database key must have the right
 * length. The asynchronous forms wrap the matching plain form in a std::function and hand it to
 * onExecutor, so both forms behave alike. Each wrapped call holds a copy of the Keychain, which
 * keeps the store alive until the call is done.
 */
#include "platform/keychain.h"

#include "platform/libsecret_store.h"
#include "platform/log.h"

#include <utility>

namespace tolvex {

// The text carries the length that was found but never the key itself, so it can be shown or
// logged; a 31-byte item reads "is 31 bytes long instead of 32".
Keychain::WrongKeyLength::WrongKeyLength(std::size_t length)
    : std::runtime_error("The database key in the keyring is " + std::to_string(length) +
                         " bytes long instead of 32; the mail database was left untouched.") {}

Keychain::Keychain(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}

Keychain Keychain::system() {
    // The static is initialised once even when threads race here. Making the store does not
    // contact the keyring; that happens in each later call.
    static const std::shared_ptr<SecretStore> shared = std::make_shared<LibsecretStore>();
    return Keychain(shared);
}

std::string Keychain::accountFor(const std::string& userName, const std::string& imapHost) {
    // This text is the lookup key of stored items, so changing its form would orphan those already
    // saved. A user name that itself holds an "@" gives a text with two of them.
    return userName + "@" + imapHost;
}

std::optional<std::string> Keychain::read(const std::string& service, const std::string& account) const {
    return store_->read(service, account);
}

void Keychain::save(const std::string& data, const std::string& service, const std::string& account) const {
    store_->save(data, service, account);
}

void Keychain::deleteItem(const std::string& service, const std::string& account) const noexcept {
    // The function is noexcept, so a store failure that left this block would end the process.
    try {
        store_->deleteItem(service, account);
    } catch (const std::exception& failure) {
        Log::warning("The keyring item " + service + " (" + account +
                     ") could not be deleted: " + failure.what());
    }
}

std::optional<std::string> Keychain::readStoreKey() const {
    std::optional<std::string> key = read(storeKeyService, storeKeyAccount);
    // A missing key passes through as none, while a 31-byte or empty item throws. Callers can thus
    // tell "no key yet" from "a key that must not be used or replaced".
    if (key && key->size() != storeKeyLength) {
        throw WrongKeyLength(key->size());
    }
    return key;
}

ExecutorAwaiter<std::function<std::optional<std::string>()>> Keychain::readAsync(std::string service,
                                                                                 std::string account) const {
    // The strings are taken by value and moved into the call, so the caller's arguments may go
    // away before a worker runs it.
    std::function<std::optional<std::string>()> call = [keychain = *this, service = std::move(service),
                                                        account = std::move(account)] {
        return keychain.read(service, account);
    };
    return onExecutor(std::move(call));
}

ExecutorAwaiter<std::function<void()>> Keychain::saveAsync(std::string data, std::string service,
                                                           std::string account) const {
    std::function<void()> call = [keychain = *this, data = std::move(data), service = std::move(service),
                                  account = std::move(account)] { keychain.save(data, service, account); };
    return onExecutor(std::move(call));
}

ExecutorAwaiter<std::function<void()>> Keychain::deleteAsync(std::string service, std::string account) const {
    // deleteItem logs its own failures, so awaiting this tells the caller that the attempt ended,
    // not that the item is gone.
    std::function<void()> call = [keychain = *this, service = std::move(service),
                                  account = std::move(account)] { keychain.deleteItem(service, account); };
    return onExecutor(std::move(call));
}

ExecutorAwaiter<std::function<std::optional<std::string>()>> Keychain::readStoreKeyAsync() const {
    std::function<std::optional<std::string>()> call = [keychain = *this] { return keychain.readStoreKey(); };
    return onExecutor(std::move(call));
}

} // namespace tolvex
