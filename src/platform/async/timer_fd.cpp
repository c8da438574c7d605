/*
 * Turns a due time into a timerfd setting of whole seconds plus remaining nanoseconds; without one
 * the setting stays all zero, which disarms the timer.
 */
#include "platform/async/timer_fd.h"

#include <chrono>
#include <sys/timerfd.h>

namespace tolvex {

void armTimerFd(int timerFd, std::optional<RunLoop::TimePoint> due) {
    itimerspec deadline{};
    if (due) {
        const auto since = due->time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        deadline.it_value.tv_sec = seconds.count();
        deadline.it_value.tv_nsec = static_cast<long>((since - seconds).count());
        // A time of -1.5 s leaves both parts negative, which the kernel would reject.
        if (deadline.it_value.tv_sec <= 0 && deadline.it_value.tv_nsec <= 0) {
            deadline.it_value.tv_sec = 0;
            deadline.it_value.tv_nsec = 1; // zero would disarm
        }
    }
    timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &deadline, nullptr);
}

} // namespace tolvex
