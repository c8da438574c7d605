/*
 * Runs queued work on the loop's thread and owns the records of unfinished tasks. tasks_ maps each
 * record's address to its owning pointer, and a record leaves it through releaseTask or, together
 * with the rest, in shutDownTasks. tasksClosed_ lets a derived destructor shut down early and the
 * base destructor repeat the call without effect.
 */
#include "platform/async/run_loop.h"

#include "platform/async/post_queue.h"
#include "platform/async/task_control.h"
#include "platform/async/task_record.h"
#include "platform/log.h"

#include <exception>
#include <utility>
#include <vector>

namespace tolvex {

RunLoop::RunLoop(std::function<void()> wake) : queue_(std::make_shared<PostQueue>(std::move(wake))) {}

RunLoop::~RunLoop() {
    shutDownTasks();
}

void RunLoop::post(std::function<void()> work) {
    queue_->post(std::move(work));
}

RunLoop::TimerId RunLoop::addTimerAfter(Duration delay, std::function<void()> action) {
    return addTimer(now() + delay, std::move(action));
}

std::size_t RunLoop::runPostedWork() {
    auto batch = queue_->takeAll();
    for (auto& work : batch) {
        try {
            work();
        } catch (const std::exception& error) {
            Log::error(std::string("Work posted to the run loop failed: ") + error.what());
        } catch (...) {
            Log::error("Work posted to the run loop failed with an unknown error");
        }
        // Frees the captures right after each item, not when the whole batch ends.
        work = nullptr;
    }
    return batch.size();
}

void RunLoop::shutDownTasks() noexcept {
    // Closed before the frames are destroyed, so that what their destructors post is dropped.
    queue_->close();
    std::unordered_map<TaskRecord*, std::unique_ptr<TaskRecord>> unfinished;
    {
        const std::lock_guard lock(tasksMutex_);
        if (tasksClosed_) {
            return;
        }
        tasksClosed_ = true;
        // Swapped out so that frames die without the lock held; a releaseTask call made meanwhile
        // finds no entry and does nothing.
        unfinished.swap(tasks_);
    }
    for (auto& [pointer, record] : unfinished) {
        // The hook may hold the suspension, which holds the control: break that cycle first.
        record->control->clearCancelHook();
        record->control->markFinished();
        record->frame.destroy();
    }
}

bool RunLoop::adoptTask(std::unique_ptr<TaskRecord> record) {
    const std::lock_guard lock(tasksMutex_);
    if (tasksClosed_) {
        return false;
    }
    TaskRecord* const key = record.get();
    tasks_.emplace(key, std::move(record));
    return true;
}

void RunLoop::releaseTask(TaskRecord* record) noexcept {
    // Declared before the lock, so the record is destroyed after the unlock.
    std::unique_ptr<TaskRecord> released;
    const std::lock_guard lock(tasksMutex_);
    if (const auto found = tasks_.find(record); found != tasks_.end()) {
        released = std::move(found->second);
        tasks_.erase(found);
    }
}

} // namespace tolvex
