/*
 * Keeps callbacks by id in an ordered map and carries them through one poll round. collect writes
 * a snapshot of the map into two parallel vectors, the caller polls, and dispatch walks those
 * vectors and looks each ready id up again, since the map may have changed in the meantime. Both
 * vectors must reach dispatch in the same order, because position alone ties a poll result to its
 * watch.
 */
#include "platform/async/fd_watch_set.h"

#include "platform/log.h"

#include <exception>
#include <poll.h>
#include <string>

namespace tolvex {

RunLoop::WatchId FdWatchSet::add(int fd, RunLoop::FdInterest interest,
                                 std::function<void(RunLoop::FdReadiness)> onReady) {
    const std::lock_guard lock(mutex_);
    const RunLoop::WatchId id = ++lastId_;
    watches_.emplace(
        id,
        Watch{fd, interest, std::make_shared<std::function<void(RunLoop::FdReadiness)>>(std::move(onReady))});
    return id;
}

void FdWatchSet::remove(RunLoop::WatchId watch) {
    // Declared before the lock, so it is destroyed after the unlock: captures that call back into
    // this set as they die do not deadlock.
    std::shared_ptr<std::function<void(RunLoop::FdReadiness)>> dropped;
    const std::lock_guard lock(mutex_);
    if (const auto found = watches_.find(watch); found != watches_.end()) {
        dropped = std::move(found->second.onReady);
        watches_.erase(found);
    }
}

bool FdWatchSet::isEmpty() const {
    const std::lock_guard lock(mutex_);
    return watches_.empty();
}

void FdWatchSet::collect(std::vector<pollfd>& fds, std::vector<RunLoop::WatchId>& ids) const {
    const std::lock_guard lock(mutex_);
    for (const auto& [id, watch] : watches_) {
        short events = 0;
        if (watch.interest.readable) {
            events |= POLLIN;
        }
        if (watch.interest.writable) {
            events |= POLLOUT;
        }
        fds.push_back(pollfd{watch.fd, events, 0});
        ids.push_back(id);
    }
}

std::size_t FdWatchSet::dispatch(const std::vector<pollfd>& fds, std::size_t firstWatch,
                                 const std::vector<RunLoop::WatchId>& ids) {
    std::size_t called = 0;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        // With firstWatch 3, ids[0] belongs to fds[3] and ids[1] to fds[4].
        const pollfd& entry = fds[firstWatch + index];
        if (entry.revents == 0) {
            continue;
        }
        std::shared_ptr<std::function<void(RunLoop::FdReadiness)>> onReady;
        {
            const std::lock_guard lock(mutex_);
            const auto found = watches_.find(ids[index]);
            if (found == watches_.end()) {
                continue;
            }
            // The shared pointer keeps the function alive while it runs, even if it removes its
            // own watch.
            onReady = found->second.onReady;
        }
        RunLoop::FdReadiness readiness;
        readiness.readable = (entry.revents & POLLIN) != 0;
        readiness.writable = (entry.revents & POLLOUT) != 0;
        readiness.hangup = (entry.revents & POLLHUP) != 0;
        // POLLNVAL, poll's answer for a descriptor that is not open, reaches the callback as an
        // error.
        readiness.error = (entry.revents & (POLLERR | POLLNVAL)) != 0;
        try {
            (*onReady)(readiness);
        } catch (const std::exception& error) {
            Log::error(std::string("A file watch callback failed: ") + error.what());
        }
        ++called;
    }
    return called;
}

} // namespace tolvex
