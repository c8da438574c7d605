#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>

namespace tolvex {

class PostQueue;

// The shared state of one spawned task that outlives its coroutine frame: the cancel flag, the stop source
// handed to its calls on worker threads, and the hook of the suspension it waits in. TaskHandle wraps it.
//
// cancel() may be called from any thread, also from inside the task. It never resumes anything inline: it
// sets the flag, requests stop, runs the linked callbacks and posts the suspension's cancel hook to the
// task's loop.
class TaskControl : public std::enable_shared_from_this<TaskControl> {
public:
    explicit TaskControl(std::shared_ptr<PostQueue> queue);

    TaskControl(const TaskControl&) = delete;
    TaskControl& operator=(const TaskControl&) = delete;

    void cancel();
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    std::stop_token stopToken() const noexcept { return stopSource_.get_token(); }

    bool isFinished() const noexcept { return finished_.load(std::memory_order_acquire); }
    void markFinished() noexcept { finished_.store(true, std::memory_order_release); }

    // Set by the awaiter the task is suspended in; run on the loop thread when the task is cancelled
    // while suspended there. Loop thread only.
    void setCancelHook(std::function<void()> hook);
    void clearCancelHook();

    // Runs `callback` (on the cancelling thread) when the task is cancelled; at once if it already is.
    // Returns an id for removeCancelLink, or nothing when it ran at once.
    std::uint64_t addCancelLink(std::function<void()> callback);
    void removeCancelLink(std::uint64_t id);

private:
    void runCancelHook();

    std::shared_ptr<PostQueue> queue_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::stop_source stopSource_;
    std::function<void()> cancelHook_;

    std::mutex linksMutex_;
    std::map<std::uint64_t, std::function<void()>> links_;
    std::uint64_t nextLink_ = 1;
};

} // namespace tolvex
