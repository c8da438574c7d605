/*
 * Spreads one cancellation along two paths: links are kept under a mutex and run on the cancelling
 * thread, while the hook has no lock, as it is set, cleared and run on the loop thread.
 */
#include "platform/async/task_control.h"

#include "platform/async/post_queue.h"

#include <utility>
#include <vector>

namespace tolvex {

TaskControl::TaskControl(std::shared_ptr<PostQueue> queue) : queue_(std::move(queue)) {}

void TaskControl::cancel() {
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    stopSource_.request_stop();
    std::vector<std::function<void()>> linked;
    {
        const std::lock_guard lock(linksMutex_);
        for (auto& [id, callback] : links_) {
            linked.push_back(std::move(callback));
        }
        links_.clear();
    }
    for (auto& callback : linked) {
        callback();
    }
    queue_->post([self = shared_from_this()] { self->runCancelHook(); });
}

void TaskControl::setCancelHook(std::function<void()> hook) {
    cancelHook_ = std::move(hook);
}

void TaskControl::clearCancelHook() {
    cancelHook_ = nullptr;
}

void TaskControl::runCancelHook() {
    // Moved out first: the hook may reach clearCancelHook() through resumeNow(), which would
    // otherwise destroy it while it runs.
    auto hook = std::exchange(cancelHook_, nullptr);
    if (hook) {
        hook();
    }
}

std::uint64_t TaskControl::addCancelLink(std::function<void()> callback) {
    {
        const std::lock_guard lock(linksMutex_);
        // cancel() sets the flag before it takes this lock, so a link is either stored in time for
        // it to collect or run right here.
        if (!isCancelled()) {
            const auto id = nextLink_++;
            links_.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void TaskControl::removeCancelLink(std::uint64_t id) {
    std::function<void()> removed;
    const std::lock_guard lock(linksMutex_);
    if (const auto found = links_.find(id); found != links_.end()) {
        removed = std::move(found->second);
        links_.erase(found);
    }
}

} // namespace tolvex
