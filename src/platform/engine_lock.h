#pragma once

#include <filesystem>
#include <optional>

namespace tolvex {

// The exclusive lock on "engine.lock" in the data folder: only one process at a time syncs mail. The
// window app and the terminal client hold one for their whole life; the agent server and the command line
// only ask whether somebody holds it. Dropping the object closes the descriptor and so releases the lock;
// the lock also ends with the process. The descriptor is close-on-exec, so child programs never inherit
// the lock.
class EngineLock {
public:
    EngineLock(EngineLock&& other) noexcept;
    EngineLock& operator=(EngineLock&& other) noexcept;
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
    ~EngineLock();

    // The lock on "engine.lock" in the data folder, which is created when missing, in one try that waits
    // for nothing. None when the folder or file cannot be made or opened, or when another process holds
    // the lock.
    static std::optional<EngineLock> acquire();
    static std::optional<EngineLock> acquire(const std::filesystem::path& dataFolder);

    // The same for the window app and the terminal client as they start: tries again for up to 200 ms
    // while the lock is taken, as a process that asks (below) has the file locked for an instant.
    static std::optional<EngineLock> acquireAtStart();
    static std::optional<EngineLock> acquireAtStart(const std::filesystem::path& dataFolder);

    // Whether a process holds the lock, for the agent server and the command line: one try of a shared
    // lock, which answers at once, is never kept waiting by others that ask, and is given back at once.
    // True also when the folder or file cannot be made or opened (a caller cannot tell these apart).
    static bool isHeld();
    static bool isHeld(const std::filesystem::path& dataFolder);

    int fd() const noexcept { return fd_; }

private:
    explicit EngineLock(int fd) noexcept : fd_(fd) {}

    int fd_;
};

} // namespace tolvex
