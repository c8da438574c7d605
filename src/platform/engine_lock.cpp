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

} // namespace

EngineLock::EngineLock(EngineLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

EngineLock& EngineLock::operator=(EngineLock&& other) noexcept {
    if (this != &other) {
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
    const std::filesystem::path path = dataFolder / "engine.lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + retryFor;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            return std::nullopt;
        }
        std::this_thread::sleep_for(retryEvery);
    }
    return EngineLock(fd);
}

} // namespace tolvex
