#pragma once

#include "platform/async/run_loop.h"

#include <optional>

namespace tolvex {

// Sets an absolute CLOCK_BOOTTIME timerfd to go off at `due` (at once when that is not after the clock's
// start), or disarms it without a due time.
void armTimerFd(int timerFd, std::optional<RunLoop::TimePoint> due);

} // namespace tolvex
