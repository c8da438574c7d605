/*
 * Takes a spawned task from first step to end. spawn() strips the frame from its Task, and start()
 * hands a record of it to the loop and posts the first step; resume() then runs a step with the
 * thread's current record set, which is what currentTask() and its neighbours read. When the
 * outermost coroutine ends, its final awaiter calls finish(), which logs an escaped error and lets
 * go of record and frame.
 */
#include "platform/async/task_runtime.h"

#include "platform/async/current_task.h"
#include "platform/async/post_queue.h"
#include "platform/async/run_loop.h"
#include "platform/async/spawn.h"
#include "platform/async/task_control.h"
#include "platform/async/task_record.h"
#include "platform/log.h"

#include <stdexcept>
#include <string>

namespace tolvex {

namespace {

thread_local TaskRecord* currentRecord = nullptr;

} // namespace

TaskRecord* TaskRuntime::current() noexcept {
    return currentRecord;
}

TaskRecord& TaskRuntime::requireCurrent(const char* what) {
    if (currentRecord == nullptr) {
        throw std::logic_error(std::string(what) + " is only possible inside a spawned task");
    }
    return *currentRecord;
}

void TaskRuntime::resume(TaskRecord* record, std::coroutine_handle<> frame) noexcept {
    // Restored afterwards, so a step started within another leaves the outer task current.
    TaskRecord* const outer = currentRecord;
    currentRecord = record;
    // The record may be gone after this: the task can finish in this step.
    frame.resume();
    currentRecord = outer;
}

TaskHandle TaskRuntime::start(RunLoop& loop, std::coroutine_handle<> frame, TaskRecord** rootSlot) {
    auto control = std::make_shared<TaskControl>(loop.postQueue());
    auto record = std::make_unique<TaskRecord>();
    record->loop = &loop;
    record->control = control;
    record->frame = frame;
    TaskRecord* const started = record.get();
    *rootSlot = started;
    // A refused task never runs: its frame goes and the caller gets a handle that already reads as
    // finished.
    if (!loop.adoptTask(std::move(record))) {
        frame.destroy();
        control->markFinished();
        return TaskHandle(control);
    }
    // If the inbox closed in between, the loop's shutdown destroys the adopted frame.
    loop.post([started] { resume(started, started->frame); });
    return TaskHandle(control);
}

void TaskRuntime::finish(TaskRecord* record, std::exception_ptr error) noexcept {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            Log::error(std::string("A task ended with an error: ") + failure.what());
        } catch (...) {
            Log::error("A task ended with an unknown error");
        }
    }
    record->control->markFinished();
    record->control->clearCancelHook();
    // Copied out because releaseTask() ends the loop's ownership of the record, which must not be
    // read after it.
    const std::coroutine_handle<> frame = record->frame;
    RunLoop* const loop = record->loop;
    loop->releaseTask(record);
    frame.destroy();
}

TaskHandle spawn(RunLoop& loop, Task<void> task) {
    auto frame = task.release();
    if (!frame) {
        return {};
    }
    // Filling root_ marks this promise as outermost; a task awaited by another keeps it null and
    // hands control to its continuation instead.
    return TaskRuntime::start(loop, frame, &frame.promise().root_);
}

bool isTaskCancelled() noexcept {
    return currentRecord != nullptr && currentRecord->control->isCancelled();
}

TaskHandle currentTask() noexcept {
    return currentRecord != nullptr ? TaskHandle(currentRecord->control) : TaskHandle();
}

std::stop_token currentStopToken() noexcept {
    return currentRecord != nullptr ? currentRecord->control->stopToken() : std::stop_token();
}

RunLoop& currentRunLoop() {
    return *TaskRuntime::requireCurrent("currentRunLoop()").loop;
}

} // namespace tolvex
