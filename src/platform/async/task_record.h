#pragma once

#include <coroutine>
#include <memory>

namespace tolvex {

class RunLoop;
class TaskControl;

// What the runtime keeps of one spawned task: its loop, its control and its outermost coroutine frame.
// Owned by the loop from spawn until the task finishes.
struct TaskRecord {
    RunLoop* loop = nullptr;
    std::shared_ptr<TaskControl> control;
    std::coroutine_handle<> frame;
};

} // namespace tolvex
