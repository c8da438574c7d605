// The search shortcut (Ctrl+K) on a host widget's window, also while a line edit there has focus: the edit
// would take the key for deleting to the end of the line, so the window keeps that key's shortcut override
// from every widget inside it. Child of the host; main thread.
#pragma once

#include <QObject>

#include <functional>

class QShortcut;
class QWidget;

namespace tolvex {

class SearchShortcut final : public QObject {
public:
    SearchShortcut(QWidget* host, std::function<void()> action);
    ~SearchShortcut() override;

    QShortcut* shortcut() const { return shortcut_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* host_;
    QShortcut* shortcut_;
};

} // namespace tolvex
