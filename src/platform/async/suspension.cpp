/*
 * Lets several wake-up sources race to continue one suspended task: begin() captures the running
 * task, and resumeNow(), called directly or through the loop's queue, lets the first through and
 * ignores the rest.
 */
#include "platform/async/suspension.h"

#include "platform/async/post_queue.h"
#include "platform/async/run_loop.h"
#include "platform/async/task_control.h"
#include "platform/async/task_record.h"
#include "platform/async/task_runtime.h"

#include <utility>

namespace tolvex {

std::shared_ptr<Suspension> Suspension::begin(std::coroutine_handle<> frame, const char* what) {
    TaskRecord& record = TaskRuntime::requireCurrent(what);
    return std::make_shared<Suspension>(&record, frame);
}

Suspension::Suspension(TaskRecord* record, std::coroutine_handle<> frame) noexcept
    : record_(record), frame_(frame), control_(record->control), queue_(record->loop->postQueue()) {}

RunLoop& Suspension::loop() const noexcept {
    return *record_->loop;
}

bool Suspension::isCancelled() const noexcept {
    return control_->isCancelled();
}

std::stop_token Suspension::stopToken() const noexcept {
    return control_->stopToken();
}

void Suspension::onCancel(std::function<void()> hook) {
    control_->setCancelHook(std::move(hook));
}

void Suspension::resumeNow() noexcept {
    if (resumed_) {
        return;
    }
    resumed_ = true;
    // Cleared before the frame runs, since its next suspension may set a hook of its own that a
    // later clear would wipe.
    control_->clearCancelHook();
    TaskRuntime::resume(record_, frame_);
}

void Suspension::resumeSoon() {
    // The captured self keeps this object alive until the post runs.
    queue_->post([self = shared_from_this()] { self->resumeNow(); });
}

void Suspension::resumeSoonExpected() {
    queue_->postExpected([self = shared_from_this()] { self->resumeNow(); });
}

} // namespace tolvex
