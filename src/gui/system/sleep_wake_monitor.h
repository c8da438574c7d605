#pragma once

#include <QObject>

#include <functional>

namespace tolvex {

// Hears the login manager's PrepareForSleep signal on the system bus and calls `onWake` when it says
// the machine woke (false). Without a system bus it hears nothing. Main thread.
class SleepWakeMonitor final : public QObject {
    Q_OBJECT
public:
    explicit SleepWakeMonitor(std::function<void()> onWake);

private slots:
    void prepareForSleep(bool sleeping);

private:
    std::function<void()> onWake_;
};

} // namespace tolvex
