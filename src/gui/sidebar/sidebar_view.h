// The left pane of the main window: the smart mailboxes, the accounts with their folders, the outbox
// and the drafts on this computer, then New Message, the settings link and the button that hides the
// pane. Reads the model and writes the user's choices back to it; keeps only which accounts are open.
// Main thread.
#pragma once

#include "gui/open_window.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace tolvex {

class AppModel;

class SidebarView final : public QWidget {
public:
    SidebarView(std::shared_ptr<AppModel> model, OpenWindow openWindow, std::function<void()> collapse,
                QWidget* parent = nullptr);

private:
    std::shared_ptr<AppModel> model_;
    OpenWindow openWindow_;
    std::function<void()> collapse_;
};

} // namespace tolvex
