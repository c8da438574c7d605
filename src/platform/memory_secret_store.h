#pragma once

#include "platform/keychain_failure.h"
#include "platform/secret_store.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tolvex {

// A secret store in memory, for tests. setFailure makes every later call throw that failure (a locked
// or unreachable store) until it is cleared. Thread-safe.
class MemorySecretStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void save(const std::string& data, const std::string& service, const std::string& account) override;
    void deleteItem(const std::string& service, const std::string& account) override;

    void setFailure(std::optional<KeychainFailure> failure);
    std::size_t itemCount() const;

private:
    void throwIfFailing() const;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::optional<KeychainFailure> failure_;
};

} // namespace tolvex
