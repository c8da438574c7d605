// The port to the user's secret store (generic-password items keyed by service and account). The program
// uses the desktop's Secret Service; tests use an in-memory store.
//
// Calls block (the store may prompt or wait on D-Bus): run them on a worker (onExecutor), never on the
// model's loop. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex {

class SecretStore {
public:
    using Data = std::vector<std::uint8_t>;

    // A store that could not answer (locked, dismissed prompt, unreachable service): never "no item".
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~SecretStore() = default;

    // Absent only when the store answered that there is no such item. Throws Failure.
    virtual std::optional<Data> read(const std::string& service, const std::string& account) = 0;
    // Replaces the item's data, or adds the item. Throws Failure.
    virtual void save(const std::string& service, const std::string& account, const Data& data) = 0;
    // Adds the item only when there is none; false when one exists (it is left untouched). Throws Failure.
    virtual bool add(const std::string& service, const std::string& account, const Data& data) = 0;
    // Removing a missing item is no error. Throws Failure.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

} // namespace tolvex
