#pragma once

#include <coroutine>
#include <exception>

namespace tolvex {

class RunLoop;
class TaskHandle;
struct TaskRecord;

// The plumbing between coroutines and run loops. Every resumption of a task goes through resume(), on the
// task's loop thread, which makes the task current for isTaskCancelled() and the awaitables.
class TaskRuntime {
public:
    // The task whose code runs on this thread, or null (outside tasks, on worker threads).
    static TaskRecord* current() noexcept;
    // The current task; throws std::logic_error naming `what` when there is none.
    static TaskRecord& requireCurrent(const char* what);

    // Resumes `frame` (a frame of `record`'s task). Loop thread; never from inside another task's step.
    static void resume(TaskRecord* record, std::coroutine_handle<> frame) noexcept;

    // Hands a top-level frame to `loop` and posts its first step.
    static TaskHandle start(RunLoop& loop, std::coroutine_handle<> frame, TaskRecord** rootSlot);

    // Called by a top-level frame at its final suspension: logs a failure, marks the task finished and
    // destroys the frame.
    static void finish(TaskRecord* record, std::exception_ptr error) noexcept;
};

} // namespace tolvex
