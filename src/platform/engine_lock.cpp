/*
 * Guards the data folder with flock on an open lock file, owned through the descriptor in
 * EngineLock. Both ways of acquiring take an exclusive lock without blocking, and acquireAtStart()
 * repeats the try until a deadline. isHeld() probes with a shared lock and drops it by closing the
 * file. The overloads without a path create the data folder first.
 */
#include "platform/engine_lock.h"

#include "platform/data_folder.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tolvex {

namespace {

constexpr auto retryFor = std::chrono::milliseconds(200);
constexpr auto retryEvery = std::chrono::milliseconds(5);

int openLockFile(const std::filesystem::path& dataFolder) {
    return open((dataFolder / "engine.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

// One try of `operation` (LOCK_EX or LOCK_SH) on the open file; an interrupted try is tried again.
bool tryLock(int fd, int operation) {
    // LOCK_NB makes a taken lock fail with EWOULDBLOCK instead of waiting. On failure errno is
    // left as flock set it, which acquireAtStart() relies on.
    while (flock(fd, operation | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

} // namespace

EngineLock::EngineLock(EngineLock&& other) noexcept : fd_(other.fd_) {
    // -1 marks an object that owns nothing, so the moved-from destructor does not close the
    // descriptor and release the lock.
    other.fd_ = -1;
}

EngineLock& EngineLock::operator=(EngineLock&& other) noexcept {
    if (this != &other) {
        // Gives up the lock held so far before taking over the other one; the self-assignment
        // check keeps this from closing the descriptor being kept.
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

EngineLock::~EngineLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::optional<EngineLock> EngineLock::acquire() {
    try {
        return acquire(DataFolder::create());
    } catch (const DataFolder::Failure&) {
        return std::nullopt;
    }
}

std::optional<EngineLock> EngineLock::acquire(const std::filesystem::path& dataFolder) {
    const int fd = openLockFile(dataFolder);
    if (fd < 0) {
        return std::nullopt;
    }
    if (!tryLock(fd, LOCK_EX)) {
        close(fd);
        return std::nullopt;
    }
    return EngineLock(fd);
}

std::optional<EngineLock> EngineLock::acquireAtStart() {
    try {
        return acquireAtStart(DataFolder::create());
    } catch (const DataFolder::Failure&) {
        return std::nullopt;
    }
}

std::optional<EngineLock> EngineLock::acquireAtStart(const std::filesystem::path& dataFolder) {
    const int fd = openLockFile(dataFolder);
    if (fd < 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + retryFor;
    while (!tryLock(fd, LOCK_EX)) {
        // Only a taken lock is worth retrying; other errors give up at once. With 5 ms pauses in
        // 200 ms there are at most about 40 retries.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            return std::nullopt;
        }
        std::this_thread::sleep_for(retryEvery);
    }
    return EngineLock(fd);
}

bool EngineLock::isHeld() {
    try {
        return isHeld(DataFolder::create());
    } catch (const DataFolder::Failure&) {
        // Failure counts as held, so a caller never concludes from an error that the lock is free.
        return true;
    }
}

bool EngineLock::isHeld(const std::filesystem::path& dataFolder) {
    const int fd = openLockFile(dataFolder);
    if (fd < 0) {
        return true;
    }
    // Shared locks coexist, so two processes asking together both see it free, while an exclusive
    // holder makes the try fail. flock ties locks to each open of the file, so this also answers
    // true when this very process holds the lock.
    const bool free = tryLock(fd, LOCK_SH);
    close(fd);
    return !free;
}

} // namespace tolvex
