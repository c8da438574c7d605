#include "store/sql/database_queue.h"

#include <stdexcept>

namespace tolvex {

DatabaseQueue::Access::Access(DatabaseQueue& queue) : queue_(queue) {
    if (queue_.owner_.load() == std::this_thread::get_id())
        throw std::logic_error("A store operation was started from inside another one");
    queue_.mutex_.lock();
    queue_.owner_.store(std::this_thread::get_id());
}

DatabaseQueue::Access::~Access() {
    queue_.owner_.store(std::thread::id());
    queue_.mutex_.unlock();
}

} // namespace tolvex
