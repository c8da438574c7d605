/*
 * Guards one process-wide pointer with a mutex; both live in function-local statics, so they are
 * constructed on first use.
 */
#include "app/shared_ledger.h"

#include <mutex>

namespace tolvex {

namespace {

std::mutex& ledgerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<NetworkLedger>& ledgerSlot() {
    static std::shared_ptr<NetworkLedger> ledger;
    return ledger;
}

} // namespace

std::shared_ptr<NetworkLedger> SharedLedger::get() {
    const std::lock_guard lock(ledgerMutex());
    // Returns a copy made under the lock, so the caller's ledger stays alive even if set replaces
    // it afterwards.
    return ledgerSlot();
}

void SharedLedger::set(std::shared_ptr<NetworkLedger> ledger) {
    const std::lock_guard lock(ledgerMutex());
    ledgerSlot() = std::move(ledger);
}

} // namespace tolvex
