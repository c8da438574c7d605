#pragma once

#include "platform/async/run_loop.h"

#include <functional>
#include <string>
#include <vector>

namespace tolvex {

// Watches the machine's network through an rtnetlink socket on a run loop and reports the usable path:
// satisfied when there is a default route and some interface other than loopback is up with a global
// address; the names of those interfaces, sorted. The current path is reported first (posted), then one
// path after each burst of link, address or route changes. Loop thread; callbacks run there.
class NetworkPathMonitor {
public:
    struct Path {
        bool satisfied = false;
        std::vector<std::string> interfaces;
        bool operator==(const Path&) const = default;
    };

    // Throws std::system_error when the netlink socket cannot be made.
    NetworkPathMonitor(RunLoop& loop, std::function<void(Path)> onPath);
    ~NetworkPathMonitor();
    NetworkPathMonitor(const NetworkPathMonitor&) = delete;
    NetworkPathMonitor& operator=(const NetworkPathMonitor&) = delete;

    // The path now, read from the kernel's link, address and route tables; unsatisfied when they cannot
    // be read.
    static Path currentPath();

private:
    void changed();
    void report();

    RunLoop& loop_;
    std::function<void(Path)> onPath_;
    int socket_ = -1;
    RunLoop::WatchId watch_ = 0;
    RunLoop::TimerId settle_ = 0;
    bool settling_ = false;
};

} // namespace tolvex
