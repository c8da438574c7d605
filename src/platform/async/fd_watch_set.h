#pragma once

#include "platform/async/run_loop.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct pollfd;

namespace tolvex {

// The watched file descriptors of a run loop, for poll(2). Thread-safe; callbacks run outside its lock,
// and a watch removed by an earlier callback of the same round is not called.
class FdWatchSet {
public:
    RunLoop::WatchId add(int fd, RunLoop::FdInterest interest,
                         std::function<void(RunLoop::FdReadiness)> onReady);
    void remove(RunLoop::WatchId watch);
    bool isEmpty() const;

    // Appends one entry per watch to `fds` and its id to `ids`, in the same order.
    void collect(std::vector<pollfd>& fds, std::vector<RunLoop::WatchId>& ids) const;
    // Calls the watches that poll(2) found ready; returns how many were called. `fds` and `ids` as made by
    // collect (entries beyond `ids` belong to the caller and are skipped).
    std::size_t dispatch(const std::vector<pollfd>& fds, std::size_t firstWatch,
                         const std::vector<RunLoop::WatchId>& ids);

private:
    struct Watch {
        int fd;
        RunLoop::FdInterest interest;
        std::shared_ptr<std::function<void(RunLoop::FdReadiness)>> onReady;
    };

    mutable std::mutex mutex_;
    std::map<RunLoop::WatchId, Watch> watches_;
    RunLoop::WatchId lastId_ = 0;
};

} // namespace tolvex
