/*
 * Turns wake-ups and network path changes into calls of one callback, comparing each path with the
 * one before it in lastPath_.
 */
#include "gui/system/connectivity_watcher.h"

#include "gui/system/sleep_wake_monitor.h"
#include "platform/network_path_monitor.h"

#include <chrono>
#include <utility>

namespace tolvex {

using namespace std::chrono_literals;

ConnectivityWatcher::ConnectivityWatcher(OnChange onChange) : onChange_(std::move(onChange)) {}

ConnectivityWatcher::ConnectivityWatcher(RunLoop& loop, OnChange onChange) : onChange_(std::move(onChange)) {
    // The wake handler holds the callback itself, not the watcher.
    wakeObserver_ = std::make_unique<SleepWakeMonitor>([callback = onChange_] { callback("wake", 5s); });
    monitor_ = std::make_unique<NetworkPathMonitor>(
        loop, [this](NetworkPathMonitor::Path path) { handlePath(path.satisfied, path.interfaces); });
}

ConnectivityWatcher::~ConnectivityWatcher() = default;

void ConnectivityWatcher::handlePath(bool satisfied, const std::vector<std::string>& names) {
    // The first path is only stored, as there is nothing to compare it with. Later, eth0 usable,
    // then unusable, then usable reports "network back" once; eth0 followed directly by wlan0
    // reports "network changed". Losing the network reports nothing.
    if (lastPath_ && satisfied) {
        if (!lastPath_->first) {
            onChange_("network back", 2s);
        } else if (lastPath_->second != names) {
            onChange_("network changed", 2s);
        }
    }
    lastPath_ = std::make_pair(satisfied, names);
}

} // namespace tolvex
