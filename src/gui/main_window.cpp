#include "gui/main_window.h"

#include "app/app_model.h"
#include "gui/main/root_view.h"
#include "gui/reader/web/message_web_view.h"

#include <QQuickWidget>

#include <utility>

namespace tolvex {

MainWindow::MainWindow(std::shared_ptr<AppModel> model, OpenWindow openWindow, QWidget* parent)
    : QMainWindow(parent), model_(std::move(model)) {
    setWindowTitle(titleFor(0));
    resize(1320, 820);
    setMinimumSize(1080, 620);

    root_ = new RootView(model_, std::move(openWindow), this);
    setCentralWidget(root_);
    // Composed through the GPU from the start, as the reader's web views need: Qt would otherwise make
    // the window's native window anew (unmapped and placed again) when the first of them appears.
    if (!MessageWebView::unavailableNotice()) {
        auto* const composition = new QQuickWidget(this);
        composition->setObjectName(QStringLiteral("webViewComposition"));
        composition->hide();
    }
}

QString MainWindow::titleFor(int unreadCount) {
    return unreadCount > 0 ? QStringLiteral("Tolvex Mail (%1)").arg(unreadCount)
                           : QStringLiteral("Tolvex Mail");
}

} // namespace tolvex
