// The damaged state of a database: met when a checkpoint refuses to copy a damaged write-ahead log into
// the database file. From then on the queue refuses every write with DamagedStoreError, so that nothing
// more piles into a log that can no longer be copied; reads go on. Thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvex {

// A write refused because the database was found damaged; its text names the damaged file.
class DamagedStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StoreDamage {
public:
    // Records the damage; the first report wins. Tells the observer on the calling thread, outside the
    // lock, once.
    void report(const std::string& message);

    bool found() const noexcept { return found_.load(std::memory_order_acquire); }
    std::optional<std::string> message() const;

    // `observer` is called once with the text of the damage: when it is found, or at once when it
    // already was. Replaces the observer before.
    void observe(std::function<void(const std::string&)> observer);

    // Throws DamagedStoreError once the damage was found.
    void refuseWrites() const;

private:
    mutable std::mutex mutex_;
    std::atomic<bool> found_{false};
    std::optional<std::string> message_;
    std::function<void(const std::string&)> observer_;
};

} // namespace tolvex
