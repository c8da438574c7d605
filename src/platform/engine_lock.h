#pragma once

#include <filesystem>
#include <optional>

namespace tolvex {

// The exclusive lock on "engine.lock" in the data folder: only one process at a time syncs mail. The
// window app and the terminal client hold one for their whole life; the agent server and the command line
// take one for an instant to ask whether somebody else holds it. Dropping the object closes the
// descriptor and so releases the lock; the lock also ends with the process. The descriptor is
// close-on-exec, so child programs never inherit the lock.
class EngineLock {
public:
    EngineLock(EngineLock&& other) noexcept;
    EngineLock& operator=(EngineLock&& other) noexcept;
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;
    ~EngineLock();

    // The lock on "engine.lock" in the data folder, which is created when missing. None when the folder
    // or file cannot be made or opened, or when another process holds the lock for longer than 200 ms
    // (a process that only asks holds it for an instant, and must not keep a starting app out).
    static std::optional<EngineLock> acquire();
    static std::optional<EngineLock> acquire(const std::filesystem::path& dataFolder);

    int fd() const noexcept { return fd_; }

private:
    explicit EngineLock(int fd) noexcept : fd_(fd) {}

    int fd_;
};

} // namespace tolvex
