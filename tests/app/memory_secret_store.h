// A secret store in memory, with a switch that makes every call fail as a locked store does.
#pragma once

#include "app/ports/secret_store.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace tolvex::test {

class MemorySecretStore final : public SecretStore {
public:
    std::optional<Data> read(const std::string& service, const std::string& account) override;
    void save(const std::string& service, const std::string& account, const Data& data) override;
    bool add(const std::string& service, const std::string& account, const Data& data) override;
    void remove(const std::string& service, const std::string& account) override;

    void setLocked(bool locked) { locked_ = locked; }
    std::map<std::pair<std::string, std::string>, Data> items() const;
    int saveCount() const { return saves_; }

private:
    void check() const;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Data> items_;
    std::atomic<bool> locked_{false};
    std::atomic<int> saves_{0};
};

} // namespace tolvex::test
