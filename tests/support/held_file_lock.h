// An exclusive flock on a file, held on an open file of this process's own until the object goes away.
// flock locks of two open files conflict within one process too, so a test can hold a lock the code under
// test then finds taken, without a child process that may not run in time on a loaded machine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tolvex::test {

class HeldFileLock {
public:
    explicit HeldFileLock(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_GE(fd_, 0) << path;
        held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
        EXPECT_TRUE(held_) << path;
    }
    ~HeldFileLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;

    bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

} // namespace tolvex::test
