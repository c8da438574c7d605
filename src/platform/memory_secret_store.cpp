/*
 * Keeps secrets in a map under one mutex, which also guards the failure to simulate. Each store
 * operation takes the lock, throws the set failure if there is one, and only then touches the map,
 * so a failing call changes nothing.
 */
#include "platform/memory_secret_store.h"

namespace tolvex {

std::optional<std::string> MemorySecretStore::read(const std::string& service, const std::string& account) {
    const std::lock_guard lock(mutex_);
    throwIfFailing();
    const auto found = items_.find({service, account});
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void MemorySecretStore::save(const std::string& data, const std::string& service,
                             const std::string& account) {
    const std::lock_guard lock(mutex_);
    throwIfFailing();
    // Adds or overwrites, so saving the same service and account twice leaves one item.
    items_[{service, account}] = data;
}

void MemorySecretStore::deleteItem(const std::string& service, const std::string& account) {
    const std::lock_guard lock(mutex_);
    throwIfFailing();
    items_.erase({service, account});
}

// Passing none clears the failure; the stored items are kept throughout.
void MemorySecretStore::setFailure(std::optional<KeychainFailure> failure) {
    const std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
}

std::size_t MemorySecretStore::itemCount() const {
    const std::lock_guard lock(mutex_);
    return items_.size();
}

// The caller must hold mutex_. It throws a copy, so the failure stays set for later calls.
void MemorySecretStore::throwIfFailing() const {
    if (failure_) {
        throw *failure_;
    }
}

} // namespace tolvex
