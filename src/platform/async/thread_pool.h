#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvex {

// The worker threads that run blocking calls (store transactions, server round trips, keychain access)
// away from the loop. A job that blocks for long (a server's idle wait) holds its thread, so the pool grows
// a thread whenever a job arrives and none is idle, up to `maxThreads`; jobs beyond that wait in order.
//
// Worker threads block SIGINT, SIGTERM and SIGWINCH so those reach the loop's signal handling.
// Destroying a pool runs the jobs already submitted, then joins its threads.
class ThreadPool {
public:
    explicit ThreadPool(std::size_t maxThreads = 64);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool();

    // Any thread. The job must not throw (a throwing job is logged and dropped).
    void submit(std::function<void()> job);

    std::size_t threadCount() const;

    // The process-wide pool; lives until the process ends.
    static ThreadPool& shared();

private:
    void work();

    const std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable jobArrived_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace tolvex
