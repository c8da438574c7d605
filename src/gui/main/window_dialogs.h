// The main window's confirmations and alerts, each raised by one model property: deleting messages
// permanently, removing an account, emptying a folder, the update notice and the error. Each is a
// window-modal message box opened without a nested loop, one at a time in that order; answering or
// dismissing one writes its property back. Main thread.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace tolvex {

class AppModel;

class WindowDialogs final : public QObject {
public:
    // Owned by `window`.
    static WindowDialogs* attach(QWidget* window, std::shared_ptr<AppModel> model);

    // The dialog shown now, or null.
    QMessageBox* shown() const { return shown_; }

private:
    WindowDialogs(QWidget* window, std::shared_ptr<AppModel> model);

    QWidget* window_;
    std::shared_ptr<AppModel> model_;
    QPointer<QMessageBox> shown_;
};

} // namespace tolvex
