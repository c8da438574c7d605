#pragma once

#include "platform/async/task.h"
#include "platform/async/task_handle.h"

namespace tolvex {

class RunLoop;

// Starts `task` on `loop`: its first step is posted, never run inline, so tasks spawned one after another
// start in that order. The loop owns the task until it ends; an exception it lets escape is logged. Any
// thread. On a loop that is shutting down the task is dropped without running.
TaskHandle spawn(RunLoop& loop, Task<void> task);

} // namespace tolvex
