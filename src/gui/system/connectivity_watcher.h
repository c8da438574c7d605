#pragma once

#include "platform/async/run_loop.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvex {

class NetworkPathMonitor;
class SleepWakeMonitor;

// Tells the app when its server connections may have gone stale: "wake" (5 s) after the machine woke,
// "network back" (2 s) when a usable network returns, "network changed" (2 s) when a usable network's
// interfaces change. The callback gets the reason and the delay after which to catch up. Watches from
// construction to destruction. Main thread.
class ConnectivityWatcher {
public:
    using OnChange = std::function<void(const std::string& reason, RunLoop::Duration delay)>;

    // Watches the network on `loop` and the login manager's sleep signal. Throws std::system_error
    // when the network cannot be watched.
    ConnectivityWatcher(RunLoop& loop, OnChange onChange);
    // Watches nothing by itself: paths come only through handlePath.
    explicit ConnectivityWatcher(OnChange onChange);
    ~ConnectivityWatcher();
    ConnectivityWatcher(const ConnectivityWatcher&) = delete;
    ConnectivityWatcher& operator=(const ConnectivityWatcher&) = delete;

    // A new path: whether it is usable and its interface names, sorted.
    void handlePath(bool satisfied, const std::vector<std::string>& names);

private:
    OnChange onChange_;
    std::optional<std::pair<bool, std::vector<std::string>>> lastPath_;
    std::unique_ptr<SleepWakeMonitor> wakeObserver_;
    std::unique_ptr<NetworkPathMonitor> monitor_;
};

} // namespace tolvex
