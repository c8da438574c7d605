#pragma once

#include "platform/async/task_handle.h"

#include <stop_token>

namespace tolvex {

class RunLoop;

// Queries about the task whose code is running; outside a task (or on a worker thread) there is none.

// True once the current task was cancelled; false outside tasks.
bool isTaskCancelled() noexcept;

// The current task, or an empty handle.
TaskHandle currentTask() noexcept;

// The stop token of the current task (a token that never stops outside tasks).
std::stop_token currentStopToken() noexcept;

// The loop the current task runs on; throws std::logic_error outside tasks.
RunLoop& currentRunLoop();

} // namespace tolvex
