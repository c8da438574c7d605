#include "gui/main_window.h"

#include "app/app_model.h"
#include "gui/main/root_view.h"

#include <utility>

namespace tolvex {

MainWindow::MainWindow(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QMainWindow(parent), model_(std::move(model)) {
    setWindowTitle(titleFor(0));
    resize(1320, 820);
    setMinimumSize(1080, 620);

    root_ = new RootView(model_, std::move(openWindow), this);
    setCentralWidget(root_);
}

QString MainWindow::titleFor(int unreadCount) {
    return unreadCount > 0 ? QStringLiteral("Tolvex Mail (%1)").arg(unreadCount)
                           : QStringLiteral("Tolvex Mail");
}

} // namespace tolvex
