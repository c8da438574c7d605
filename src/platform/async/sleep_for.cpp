/*
 * Puts a task to sleep by letting a loop timer and a cancel hook share one suspension, which
 * whichever comes first resumes.
 */
#include "platform/async/sleep_for.h"

#include "platform/async/current_task.h"
#include "platform/async/suspension.h"

namespace tolvex {

bool SleepAwaiter::await_ready() const noexcept {
    // A zero or negative delay goes on without suspending.
    return delay_.count() <= 0 || isTaskCancelled();
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> frame) {
    auto suspension = Suspension::begin(frame, "sleepFor");
    RunLoop& loop = suspension->loop();
    const RunLoop::TimerId timer = loop.addTimerAfter(delay_, [suspension] { suspension->resumeNow(); });
    suspension->onCancel([suspension, &loop, timer] {
        loop.cancelTimer(timer);
        suspension->resumeNow();
    });
}

} // namespace tolvex
