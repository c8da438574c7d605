// A one-way signal that wakes every wait of a connection's I/O: once cancelled it stays cancelled.
// `cancel` may be called from any thread; the I/O thread polls `fd` beside its socket.
#pragma once

#include <atomic>

namespace tolvex {

class CancelSignal {
public:
    // Throws std::system_error when the kernel gives no event descriptor.
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;

    void cancel() noexcept;
    bool isCancelled() const noexcept { return cancelled_.load(); }
    // Readable once cancelled.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};

} // namespace tolvex
