#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>

namespace tolvex {

// The app's windows by identifier: asking for one that is open raises it, otherwise it is made and
// shown. A window closed by the user is deleted and made anew the next time. Main thread.
class WindowRegistry {
public:
    QWidget* show(const QString& identifier, const std::function<QWidget*()>& make);
    // The open window with that identifier, or null.
    QWidget* find(const QString& identifier) const;

private:
    std::map<QString, QPointer<QWidget>> windows_;
};

} // namespace tolvex
