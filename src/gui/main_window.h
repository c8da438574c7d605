#pragma once

#include <QMainWindow>

#include <memory>

namespace tolvex {

class AppModel;

// The app's main window. Its title carries the unread count as "Tolvex Mail (N)".
class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    static QString titleFor(int unreadCount);

private:
    std::shared_ptr<AppModel> model_;
};

} // namespace tolvex
