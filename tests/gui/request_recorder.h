// A plain HTTP server on a free port of 127.0.0.1 that records the path of every request and answers
// each with a small PNG image. Serves on its own thread from construction until destruction.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::test {

class RequestRecorder {
public:
    // Throws std::runtime_error when it cannot listen.
    RequestRecorder();
    ~RequestRecorder();
    RequestRecorder(const RequestRecorder&) = delete;
    RequestRecorder& operator=(const RequestRecorder&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string origin() const;
    // The paths requested so far, oldest first.
    std::vector<std::string> paths() const;

private:
    void serve();
    void answer(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
    std::thread thread_;
};

} // namespace tolvex::test
