#pragma once

#include "platform/async/continuous_clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tolvex {

class PostQueue;
struct TaskRecord;

// The main dispatch loop of a process: work posted to it, timers on the continuous clock, watched file
// descriptors and signals all run on the one thread that calls run(). Tasks started with spawn() run on it.
//
// Implementations: PollRunLoop (terminal client, headless modes) and ManualRunLoop (tests, virtual time).
// The loop owns the frames of the tasks spawned on it: a task still suspended when the loop is destroyed is
// destroyed with it (its locals are released, nothing more of it runs).
class RunLoop {
public:
    using Clock = ContinuousClock;
    using TimePoint = Clock::time_point;
    using Duration = Clock::duration;
    using TimerId = std::uint64_t;
    using WatchId = std::uint64_t;

    struct FdInterest {
        bool readable = true;
        bool writable = false;
    };

    struct FdReadiness {
        bool readable = false;
        bool writable = false;
        bool hangup = false;
        bool error = false;
    };

    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    virtual ~RunLoop();

    // Queues `work` behind everything posted before it; it runs on the loop thread, never inline. Any
    // thread. Work posted after the loop is gone is dropped.
    void post(std::function<void()> work);

    // The loop's inbox, for posters that may outlive the loop.
    const std::shared_ptr<PostQueue>& postQueue() const noexcept { return queue_; }

    // The loop's notion of now on the continuous clock (virtual for ManualRunLoop).
    virtual TimePoint now() const = 0;

    // Runs `action` once on the loop thread when now() reaches `due`. Timers with the same due time fire in
    // the order they were added. Any thread.
    virtual TimerId addTimer(TimePoint due, std::function<void()> action) = 0;
    TimerId addTimerAfter(Duration delay, std::function<void()> action);
    // Stops a timer that has not fired yet; anything else is a no-op. Any thread.
    virtual void cancelTimer(TimerId timer) = 0;

    // Calls `onReady` on the loop thread while `fd` is ready as asked (level-triggered). The caller keeps
    // owning the descriptor and unwatches it before closing it. Any thread.
    virtual WatchId watchFd(int fd, FdInterest interest, std::function<void(FdReadiness)> onReady) = 0;
    virtual void unwatchFd(WatchId watch) = 0;

    // Runs `handler` on the loop thread each time `signal` arrives, in place of its default action. The
    // signal is blocked in the calling thread: install handlers before other threads start (the shared
    // thread pool blocks these signals in its own threads).
    virtual void onSignal(int signal, std::function<void()> handler) = 0;

    // Runs the loop on the calling thread until quit().
    virtual void run() = 0;
    // Makes run() return after the work in hand. Any thread.
    virtual void quit() = 0;

protected:
    explicit RunLoop(std::function<void()> wake);

    // Runs the work posted so far, in order; returns how many items ran. Loop thread.
    std::size_t runPostedWork();

    // Closes the inbox and destroys the frames of unfinished tasks. The first call of every subclass
    // destructor, while the subclass's timers and watches still exist.
    void shutDownTasks() noexcept;

private:
    friend class TaskRuntime;

    bool adoptTask(std::unique_ptr<TaskRecord> record);
    void releaseTask(TaskRecord* record) noexcept;

    std::shared_ptr<PostQueue> queue_;
    std::mutex tasksMutex_;
    std::unordered_map<TaskRecord*, std::unique_ptr<TaskRecord>> tasks_;
    bool tasksClosed_ = false;
};

} // namespace tolvex
