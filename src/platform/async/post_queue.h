#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tolvex {

// The inbox of one run loop: a thread-safe FIFO of work that the loop runs on its own thread. It is shared
// (by std::shared_ptr) with everything that posts from elsewhere, so a late post after the loop is gone is
// dropped instead of touching freed memory.
//
// Work handed in from another thread that the loop is known to be waiting for (the end of a call on a
// worker thread) is announced first with expectPost(); the manual loop waits for it before it lets virtual
// time move on.
class PostQueue {
public:
    // `wake` is called (under the queue's lock, so it must not block or post) after each post.
    explicit PostQueue(std::function<void()> wake = {});

    PostQueue(const PostQueue&) = delete;
    PostQueue& operator=(const PostQueue&) = delete;

    // Appends work; false (and the work is dropped) once the queue is closed. Any thread.
    bool post(std::function<void()> work);

    // Announces one post that will come from another thread.
    void expectPost();
    // Fulfils one announcement.
    bool postExpected(std::function<void()> work);

    // Everything posted so far, in order. Loop thread.
    std::deque<std::function<void()>> takeAll();

    bool isEmpty() const;
    std::size_t expectedPosts() const;
    // Nothing queued and no announced post outstanding, seen at one instant: an announced post turns
    // into queued work in one step, so checking the two apart can miss it.
    bool isIdle() const;

    // Blocks until work is queued, the queue is closed or interruptWait() is called. With
    // `onlyWhileExpected`, it also returns once no announced post is outstanding.
    void waitForWork(bool onlyWhileExpected);
    // Ends a waitForWork without work (e.g. quit).
    void interruptWait();

    // Refuses further posts and drops what is queued.
    void close();
    bool isClosed() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    std::function<void()> wake_;
    std::size_t expected_ = 0;
    bool closed_ = false;
    bool interrupted_ = false;
};

} // namespace tolvex
