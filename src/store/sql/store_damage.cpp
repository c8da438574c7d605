/*
 * Keeps the first damage report under a mutex and hands it to one observer, whether report() or
 * observe() comes first; refuseWrites() turns it into an exception.
 */
#include "store/sql/store_damage.h"

#include <utility>

namespace tolvex {

void StoreDamage::report(const std::string& message) {
    std::function<void(const std::string&)> observer;
    {
        const std::lock_guard lock(mutex_);
        if (message_)
            return;
        message_ = message;
        found_.store(true, std::memory_order_release);
        // Moved out under the lock but called after its release, so an observer may call message()
        // without deadlocking on this non-recursive mutex.
        observer = std::move(observer_);
        observer_ = nullptr;
    }
    if (observer)
        observer(message);
}

std::optional<std::string> StoreDamage::message() const {
    const std::lock_guard lock(mutex_);
    return message_;
}

void StoreDamage::observe(std::function<void(const std::string&)> observer) {
    std::optional<std::string> already;
    {
        const std::lock_guard lock(mutex_);
        if (!message_) {
            observer_ = std::move(observer);
            return;
        }
        already = message_;
    }
    if (observer)
        observer(*already);
}

void StoreDamage::refuseWrites() const {
    if (!found())
        return;
    throw DamagedStoreError(message().value_or("The mail database is damaged"));
}

} // namespace tolvex
