/*
 * Keeps secrets in a map keyed by service and account, and fails on demand as a locked keychain
 * does. Reading, saving, adding and removing first call check(), which throws while the store is
 * locked, and only then take the mutex, so a refused call changes nothing.
 */
#include "app/memory_secret_store.h"

namespace tolvex::test {

void MemorySecretStore::check() const {
    if (locked_) {
        throw Failure("Keychain error 2: the collection is locked");
    }
}

std::optional<SecretStore::Data> MemorySecretStore::read(const std::string& service,
                                                         const std::string& account) {
    check();
    const std::lock_guard lock(mutex_);
    const auto found = items_.find({service, account});
    return found == items_.end() ? std::nullopt : std::optional<Data>(found->second);
}

void MemorySecretStore::save(const std::string& service, const std::string& account, const Data& data) {
    check();
    const std::lock_guard lock(mutex_);
    items_[{service, account}] = data;
    ++saves_;
}

// emplace leaves an existing secret untouched and returns false; only a real insertion raises the
// save count, whereas save() overwrites and counts each time.
bool MemorySecretStore::add(const std::string& service, const std::string& account, const Data& data) {
    check();
    const std::lock_guard lock(mutex_);
    const bool added = items_.emplace(std::make_pair(service, account), data).second;
    saves_ += added ? 1 : 0;
    return added;
}

void MemorySecretStore::remove(const std::string& service, const std::string& account) {
    check();
    const std::lock_guard lock(mutex_);
    items_.erase({service, account});
}

// Skips check() so that a test can inspect the contents while the store is locked. The copy is
// made under the mutex.
std::map<std::pair<std::string, std::string>, SecretStore::Data> MemorySecretStore::items() const {
    const std::lock_guard lock(mutex_);
    return items_;
}

} // namespace tolvex::test
