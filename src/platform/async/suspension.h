#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <stop_token>

namespace tolvex {

class PostQueue;
class RunLoop;
class TaskControl;
struct TaskRecord;

// One suspension of the current task, shared by everything that may end it (a timer, a producer on another
// thread, cancellation). However many of them try, the task is resumed exactly once, on its loop thread.
// The building block of the awaitables in this folder.
class Suspension : public std::enable_shared_from_this<Suspension> {
public:
    // For the task that is about to suspend at `frame`; throws std::logic_error outside tasks.
    static std::shared_ptr<Suspension> begin(std::coroutine_handle<> frame, const char* what);

    Suspension(TaskRecord* record, std::coroutine_handle<> frame) noexcept;

    RunLoop& loop() const noexcept;
    bool isCancelled() const noexcept;
    std::stop_token stopToken() const noexcept;

    // Calls `hook` on the loop thread if the task is cancelled while this suspension lasts. The hook ends
    // the wait its own way and then calls resumeNow().
    void onCancel(std::function<void()> hook);

    // Resumes the task unless that already happened. Loop thread, outside any task step (from a timer,
    // a cancel hook or posted work).
    void resumeNow() noexcept;
    // Posts resumeNow() to the task's loop. Any thread.
    void resumeSoon();
    // Posts resumeNow() for a post announced with PostQueue::expectPost().
    void resumeSoonExpected();

private:
    TaskRecord* record_;
    std::coroutine_handle<> frame_;
    // Held apart from the record, which may be gone by the time another thread calls resumeSoon().
    std::shared_ptr<TaskControl> control_;
    std::shared_ptr<PostQueue> queue_;
    bool resumed_ = false;
};

} // namespace tolvex
