/*
 * Runs blocking jobs on threads started on demand. submit() queues a job, then wakes a worker or
 * starts one; each worker loops in work(), taking jobs from the front. One mutex guards the queue,
 * the idle count and the stop flag, and is released while a job runs.
 */
#include "platform/async/thread_pool.h"

#include "platform/log.h"

#include <csignal>
#include <exception>
#include <pthread.h>
#include <string>
#include <utility>

namespace tolvex {

// Zero becomes one, since a pool without threads would queue jobs and never run them.
ThreadPool::ThreadPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

ThreadPool::~ThreadPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    jobArrived_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void ThreadPool::submit(std::function<void()> job) {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // A notified worker counts as idle until it retakes the lock, so idle_ is compared with the
    // whole queue: one idle thread and two queued jobs start another thread.
    if (idle_ >= jobs_.size() || threads_.size() >= maxThreads_) {
        jobArrived_.notify_one();
        return;
    }
    threads_.emplace_back([this] { work(); });
}

std::size_t ThreadPool::threadCount() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

ThreadPool& ThreadPool::shared() {
    // Never destroyed: a job may still block in a server wait when the process exits.
    static ThreadPool* const pool = new ThreadPool();
    return *pool;
}

void ThreadPool::work() {
    sigset_t loopSignals;
    sigemptyset(&loopSignals);
    sigaddset(&loopSignals, SIGINT);
    sigaddset(&loopSignals, SIGTERM);
    sigaddset(&loopSignals, SIGWINCH);
    pthread_sigmask(SIG_BLOCK, &loopSignals, nullptr);

    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        jobArrived_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        // Reached only when stopping, so queued jobs still run first.
        if (jobs_.empty()) {
            return;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& error) {
            Log::error(std::string("A job on the thread pool failed: ") + error.what());
        } catch (...) {
            Log::error("A job on the thread pool failed with an unknown error");
        }
        // Destroys the job's captures while unlocked, so a destructor that calls submit() cannot
        // deadlock.
        job = nullptr;
        lock.lock();
    }
}

} // namespace tolvex
