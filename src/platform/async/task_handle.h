#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tolvex {

class TaskControl;

// A reference to a spawned task: nullable, copyable, equal by identity (two handles are equal when they
// refer to the same task; two empty handles are equal). Holding one does not keep the task's frame alive.
//
// cancel() is idempotent and safe from any thread, also from inside the task itself. It never interrupts
// running code: it marks the task cancelled (isTaskCancelled() inside it turns true), ends the sleep or
// stream wait it is suspended in, and requests stop on the token of its calls on worker threads.
class TaskHandle {
public:
    TaskHandle() noexcept = default;
    explicit TaskHandle(std::shared_ptr<TaskControl> control) noexcept : control_(std::move(control)) {}

    void cancel() const;
    bool isCancelled() const noexcept;
    bool isFinished() const noexcept;

    explicit operator bool() const noexcept { return static_cast<bool>(control_); }
    friend bool operator==(const TaskHandle& left, const TaskHandle& right) noexcept {
        return left.control_ == right.control_;
    }

    std::size_t hash() const noexcept { return std::hash<const void*>()(control_.get()); }

private:
    std::shared_ptr<TaskControl> control_;
};

} // namespace tolvex

template <> struct std::hash<tolvex::TaskHandle> {
    std::size_t operator()(const tolvex::TaskHandle& handle) const noexcept { return handle.hash(); }
};
