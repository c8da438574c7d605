/*
 * Backs the signal with an eventfd that is written once and not read here, so it stays readable
 * for every later poll.
 */
#include "net/cancel_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace tolvex {

CancelSignal::CancelSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

CancelSignal::~CancelSignal() {
    close(fd_);
}

void CancelSignal::cancel() noexcept {
    // The flag is set before the write, so a thread woken by the descriptor already sees
    // isCancelled() as true. Repeated calls write nothing.
    if (cancelled_.exchange(true))
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

} // namespace tolvex
