// The process's network ledger for code that has no model at hand (opening a link in the browser):
// absent until the model has opened its store. Thread-safe.
#pragma once

#include <memory>

namespace tolvex {

class NetworkLedger;

struct SharedLedger {
    static std::shared_ptr<NetworkLedger> get();
    static void set(std::shared_ptr<NetworkLedger> ledger);
};

} // namespace tolvex
