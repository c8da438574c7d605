/*
 * Forwards to the shared control; an empty handle ignores cancel() and reads as neither cancelled
 * nor finished, so callers need no null check.
 */
#include "platform/async/task_handle.h"

#include "platform/async/task_control.h"

namespace tolvex {

void TaskHandle::cancel() const {
    if (control_) {
        control_->cancel();
    }
}

bool TaskHandle::isCancelled() const noexcept {
    return control_ && control_->isCancelled();
}

bool TaskHandle::isFinished() const noexcept {
    return control_ && control_->isFinished();
}

} // namespace tolvex
