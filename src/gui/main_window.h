#pragma once

#include "gui/open_window.h"

#include <QMainWindow>

#include <memory>

namespace tolvex {

class AppModel;
class RootView;

// The app's main window, holding the root view. Its title carries the unread count as "Tolvex Mail (N)".
class MainWindow final : public QMainWindow {
public:
    // `openWindow` opens the app's other windows (compose, settings); none opens without it.
    explicit MainWindow(std::shared_ptr<AppModel> model, OpenWindow openWindow = {},
                        QWidget* parent = nullptr);

    static QString titleFor(int unreadCount);

    RootView* rootView() const { return root_; }

private:
    std::shared_ptr<AppModel> model_;
    RootView* root_;
};

} // namespace tolvex
