/*
 * Subscribes to the login manager's sleep signal once, at construction, and passes on only its
 * waking half.
 */
#include "gui/system/sleep_wake_monitor.h"

#include "platform/log.h"

#include <QDBusConnection>

#include <utility>

namespace tolvex {

SleepWakeMonitor::SleepWakeMonitor(std::function<void()> onWake) : onWake_(std::move(onWake)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected() ||
        !bus.connect("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                     "PrepareForSleep", this, SLOT(prepareForSleep(bool)))) {
        Log::notice("No login manager on the system bus: waking from sleep goes unnoticed");
    }
}

// The signal comes with true before sleep and false after it.
void SleepWakeMonitor::prepareForSleep(bool sleeping) {
    if (!sleeping && onWake_) {
        onWake_();
    }
}

} // namespace tolvex
