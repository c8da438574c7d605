// The change signals of a folder watch: a stream of empty events that keeps at most one undelivered
// event (a newer signal merges into one not yet taken) and ends once finished. The producer side
// (`yield`, `finish`) may be used from any thread and never blocks; one consumer calls `next`.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tolvex {

class FolderChangeStream {
public:
    // Leaves one pending signal; does nothing once finished.
    void yield() {
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            pending_ = true;
        }
        changed_.notify_all();
    }

    // Ends the stream: a pending signal is dropped and every waiting or later `next` returns false.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            pending_ = false;
        }
        changed_.notify_all();
    }

    // Waits for the next signal and takes it (true), or for the end of the stream (false). A stop
    // request on `stop` ends the wait with false and leaves the stream as it is.
    bool next(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [this] { return pending_ || finished_; });
        if (!pending_)
            return false;
        pending_ = false;
        return true;
    }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return finished_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool pending_ = false;
    bool finished_ = false;
};

} // namespace tolvex
